// What must hold for any input to the BMP reader: it ends in a picture or
// in one of the reader's own errors, and a picture that loads saves and
// loads again with its size and pixels, whatever its format. Shared by the
// fuzz target and the test that replays its finds.
#pragma once

#include "Bmp.h"
#include "SysUtils.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Empty when all holds; otherwise what did not.
inline std::string CheckBmpInput(const std::uint8_t* data, std::size_t size) {
  bmp::Image image;
  try {
    image = bmp::Decode(data, size);
  } catch (const EReadError&) {
    return {};
  } catch (const EInvalidGraphic&) {
    return {};
  } catch (const EOutOfResources&) {
    return {};
  }
  if (image.Pixels.size() != std::size_t(image.Width) * std::size_t(image.Height)) return "pixel count";
  if (image.Width == 0 || image.Height == 0) return {};
  // Keep the round trip to pictures whose save is cheap, so that fuzzing
  // spends its time in the reader.
  if (std::size_t(image.Width) * std::size_t(image.Height) > (std::size_t{1} << 20)) return {};
  const std::vector<std::uint8_t> saved =
      bmp::Encode(image.Width, image.Height, image.Layout, image.Pixels.data(), image.Width);
  const bmp::Image again = bmp::Decode(saved.data(), saved.size());
  if (again.Width != image.Width || again.Height != image.Height) return "size after saving";
  if (again.Pixels != image.Pixels) return "pixels after saving";
  return {};
}
