// Placeholder until the codec lands.
#include "Bmp.h"
#include <stdexcept>
namespace bmp {
Image Decode(const std::uint8_t*, std::size_t) { throw std::logic_error("unfinished"); }
std::vector<std::uint8_t> Encode(std::int32_t, std::int32_t, const TPixelLayout&, const std::uint32_t*, std::ptrdiff_t) { throw std::logic_error("unfinished"); }
}
