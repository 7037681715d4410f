// Placeholder until file replacement lands.
#include "FileIO.h"
#include <stdexcept>
namespace fileio {
std::vector<std::uint8_t> ReadFile(const std::string&, std::size_t) { throw std::logic_error("unfinished"); }
void ReplaceFile(const std::string&, const std::uint8_t*, std::size_t) { throw std::logic_error("unfinished"); }
}
