// libFuzzer entry for the BMP reader. Like every libFuzzer program it also
// replays the files named on its command line without fuzzing.
#include "BmpCheck.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!CheckBmpInput(data, size).empty()) std::abort();
  return 0;
}
