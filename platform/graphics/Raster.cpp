// Placeholder until the raster primitives land.
#include "Raster.h"
#include <stdexcept>
namespace raster {
void ThinLine(const Surface&, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::uint32_t) { throw std::logic_error("unfinished"); }
void WideLine(const Surface&, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::uint32_t) { throw std::logic_error("unfinished"); }
void FillRect(const Surface&, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::uint32_t) { throw std::logic_error("unfinished"); }
void FloodFill(const Surface&, std::int32_t, std::int32_t, std::uint32_t, std::uint32_t, FillMode) { throw std::logic_error("unfinished"); }
void Blit(const Surface&, std::int32_t, std::int32_t, const Surface&) { throw std::logic_error("unfinished"); }
}
