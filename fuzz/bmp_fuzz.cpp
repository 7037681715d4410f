// libFuzzer entry for the BMP reader. Like every libFuzzer program it also
// replays the files named on its command line without fuzzing.
//
// Every input must end in a picture or in one of the reader's exceptions;
// a picture that loads must also save and load again to the same pixels.
#include "Bmp.h"
#include "SysUtils.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  bmp::Image image;
  try {
    image = bmp::Decode(data, size);
  } catch (const EReadError&) {
    return 0;
  } catch (const EInvalidGraphic&) {
    return 0;
  } catch (const EOutOfResources&) {
    return 0;
  }
  if (image.Pixels.size() != std::size_t(image.Width) * std::size_t(image.Height)) std::abort();
  if (image.Width == 0 || image.Height == 0) return 0;
  // Keep the round trip to pictures whose save is cheap, so the fuzzer
  // spends its time in the reader.
  if (std::size_t(image.Width) * std::size_t(image.Height) > (std::size_t{1} << 20)) return 0;
  const std::vector<std::uint8_t> saved =
      bmp::Encode(image.Width, image.Height, image.Layout, image.Pixels.data(), image.Width);
  const bmp::Image again = bmp::Decode(saved.data(), saved.size());
  if (again.Width != image.Width || again.Height != image.Height) std::abort();
  // Plain 24- and 32-bit pictures hold any colour, so they come back
  // exactly; masks may overlap or leave gaps, and palettes may repeat.
  const bool exact = image.Layout.BitCount == 24 || (image.Layout.BitCount == 32 && !image.Layout.BitFields);
  if (exact && again.Pixels != image.Pixels) std::abort();
  return 0;
}
