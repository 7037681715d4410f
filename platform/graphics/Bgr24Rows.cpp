#include "Bgr24Rows.h"

#include "PixelFormat.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VORLIX_WIDE_KERNELS 1
#endif

namespace bgr24 {
namespace {

std::uint32_t OnePixel(const std::uint8_t* src) {
  return kOpaque | (std::uint32_t(src[2]) << 16) | (std::uint32_t(src[1]) << 8) | src[0];
}

// Read as little-endian 32-bit words, every 12 bytes hold four pixels with
// their channels already in the order of a pixel word, so whole words are
// moved instead of single bytes.
void Plain(const std::uint8_t* src, std::uint32_t* dst, int w) {
  int x = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; x + 4 <= w; x += 4, src += 12) {
      std::uint32_t a, b, c;
      std::memcpy(&a, src, 4);
      std::memcpy(&b, src + 4, 4);
      std::memcpy(&c, src + 8, 4);
      dst[x] = kOpaque | a;
      dst[x + 1] = kOpaque | a >> 24 | b << 8;
      dst[x + 2] = kOpaque | b >> 16 | c << 16;
      dst[x + 3] = kOpaque | c >> 8;
    }
  }
  for (; x < w; ++x, src += 3) dst[x] = OnePixel(src);
}

#ifdef VORLIX_WIDE_KERNELS
// Streaming stores go to whole aligned blocks; the pixels before the first
// one go singly.
int ToAligned(const std::uint8_t*& src, std::uint32_t* dst, int w, std::uintptr_t block) {
  int x = 0;
  for (; x < w && (reinterpret_cast<std::uintptr_t>(dst + x) & (block - 1)) != 0; ++x, src += 3)
    dst[x] = OnePixel(src);
  return x;
}

// One shuffle in each 128-bit half turns four pixels' 12 bytes into words.
__attribute__((target("avx2"))) void Avx2(const std::uint8_t* src, std::uint32_t* dst, int w) {
  int x = ToAligned(src, dst, w, 32);
  const __m256i order = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                         0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m256i opaque = _mm256_set1_epi32(int(kOpaque));
  // A step reads 28 bytes for its eight pixels' 24.
  for (; x + 10 <= w; x += 8, src += 24) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 12));
    const __m256i bytes = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
    _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + x), _mm256_or_si256(_mm256_shuffle_epi8(bytes, order), opaque));
  }
  for (; x < w; ++x, src += 3) dst[x] = OnePixel(src);
  _mm_sfence();
}

// One byte permute across the register turns sixteen pixels' 48 bytes into
// words.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void Avx512(const std::uint8_t* src, std::uint32_t* dst,
                                                                     int w) {
  int x = ToAligned(src, dst, w, 64);
  alignas(64) static constexpr std::uint8_t kOrder[64] = {
      0,  1,  2,  0, 3,  4,  5,  0, 6,  7,  8,  0, 9,  10, 11, 0, 12, 13, 14, 0, 15, 16, 17, 0,
      18, 19, 20, 0, 21, 22, 23, 0, 24, 25, 26, 0, 27, 28, 29, 0, 30, 31, 32, 0, 33, 34, 35, 0,
      36, 37, 38, 0, 39, 40, 41, 0, 42, 43, 44, 0, 45, 46, 47, 0};
  const __m512i order = _mm512_load_si512(kOrder);
  const __m512i opaque = _mm512_set1_epi32(int(kOpaque));
  // A step reads 64 bytes for its sixteen pixels' 48.
  for (; x + 22 <= w; x += 16, src += 48) {
    const __m512i bytes = _mm512_loadu_si512(src);
    // The fourth byte of each word keeps the opaque alpha.
    _mm512_stream_si512(reinterpret_cast<__m512i*>(dst + x),
                        _mm512_mask_permutexvar_epi8(opaque, 0x7777777777777777ull, order, bytes));
  }
  for (; x < w; ++x, src += 3) dst[x] = OnePixel(src);
  _mm_sfence();
}
#endif

struct TSupport {
  bool Avx2 = false, Avx512 = false;
  TSupport() {
#ifdef VORLIX_WIDE_KERNELS
    __builtin_cpu_init();
    Avx2 = __builtin_cpu_supports("avx2");
    Avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512vbmi");
#endif
  }
};

const TSupport& Support() {
  static const TSupport support;
  return support;
}

}  // namespace

std::vector<TKernel> Kernels() {
  std::vector<TKernel> kernels{TKernel::Plain};
  if (Support().Avx2) kernels.push_back(TKernel::Avx2);
  if (Support().Avx512) kernels.push_back(TKernel::Avx512);
  return kernels;
}

void ToPixels(const std::uint8_t* src, std::uint32_t* dst, int width) {
  const TSupport& s = Support();
  ToPixels(s.Avx512 ? TKernel::Avx512 : s.Avx2 ? TKernel::Avx2 : TKernel::Plain, src, dst, width);
}

void ToPixels(TKernel kernel, const std::uint8_t* src, std::uint32_t* dst, int width) {
  switch (kernel) {
#ifdef VORLIX_WIDE_KERNELS
    case TKernel::Avx2: return Avx2(src, dst, width);
    case TKernel::Avx512: return Avx512(src, dst, width);
#endif
    default: return Plain(src, dst, width);
  }
}

}  // namespace bgr24
