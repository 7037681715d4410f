// 24-bit BMP rows (blue, green, red bytes per pixel) to pixel words
// 0xFFRRGGBB, with the widest instructions the processor has. Converting
// a large picture's rows costs about as much as reading its file, so the
// wide kernels matter for Open.
#pragma once

#include <cstdint>
#include <vector>

namespace bgr24 {

enum class TKernel {
  Plain,   // any processor: four pixels from three 32-bit words
  Avx2,    // eight pixels a step
  Avx512,  // sixteen pixels a step (AVX-512 with byte permutes)
};

// The kernels this processor runs, Plain first and the widest last.
std::vector<TKernel> Kernels();

// Converts `width` pixels with the widest kernel. The wide kernels write
// past the caches: a row of a picture being read is not read again soon.
void ToPixels(const std::uint8_t* src, std::uint32_t* dst, int width);
// With a given kernel, which this processor must run.
void ToPixels(TKernel kernel, const std::uint8_t* src, std::uint32_t* dst, int width);

}  // namespace bgr24
