// The inputs kept from fuzzing the BMP reader (fuzz/corpus), replayed: odd
// headers, tables, masks, run-length codes and cut-off files that once took
// the reader down new paths. Under the sanitizer build any read outside a
// buffer or undefined operation among them fails the run.
#include "BmpCheck.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

TEST(FuzzCorpus, EveryKeptInputEndsInAPictureOrAReadersError) {
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(VORLIX_FUZZ_CORPUS)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(CheckBmpInput(bytes.data(), bytes.size()), "") << entry.path();
    ++files;
  }
  EXPECT_GT(files, 0u) << "no inputs in " << VORLIX_FUZZ_CORPUS;
}

}  // namespace
