// The BMP file codec: bytes to picture and picture to bytes.
#pragma once

#include "PixelFormat.h"
#include "PixelMemory.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace bmp {

struct Image {
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  TPixelLayout Layout;
  TPixelWords Pixels;  // Width * Height words 0xFFRRGGBB, top row first
};

// Reads a whole BMP file held in memory. A 0-byte file is an empty image
// (0 x 0, 24 bits). Throws EReadError, EInvalidGraphic or EOutOfResources.
Image Decode(const std::uint8_t* data, std::size_t size);

// Puts the file's next bytes into `buffer`, at most `size` of them and fewer
// only at its end; 0 there. Throws on a read error.
using TReadSome = std::function<std::size_t(std::uint8_t* buffer, std::size_t size)>;

// Reads a BMP file front to back: the picture Decode gives for all its
// bytes. The rows go from a small buffer into the picture as they come, so
// the file is never held whole, and reading stops where the pixels end.
Image Read(const TReadSome& read);

// How many bytes the file should have, judged from its first `size` bytes:
// where its pixel data ends once the headers and colour table are there,
// before that the length that shows more of them. Just `size` when the bytes
// are no picture, or one too large: reading on cannot help.
std::uint64_t ExpectedLength(const std::uint8_t* data, std::size_t size);

// Writes a picture in its layout. Pixels that the layout cannot hold exactly
// are written as the nearest colour it can. 32-bit masks that share bits or
// have gaps are written as the standard 8-8-8 ones, which hold every colour.
// An empty picture gives no bytes.
std::vector<std::uint8_t> Encode(std::int32_t width, std::int32_t height, const TPixelLayout& layout,
                                 const std::uint32_t* pixels, std::ptrdiff_t stride);

}  // namespace bmp
