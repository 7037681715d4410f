// BMP files written by another common tool (ImageMagick) open, and the files
// we write open in it again with the same pixels.
#include "Graphics.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int W = 37, H = 21;

// An asymmetric test picture with unequal channels.
std::uint32_t Source(int x, int y) {
  const int r = (x * 255) / (W - 1), g = (x < 12 && y > 3 && y < 16) ? 200 : 20, b = (y * 255) / (H - 1);
  return 0xFF000000u | std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | std::uint32_t(b);
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The pixels of a binary PPM, or of a PGM for grey pictures.
std::vector<std::uint32_t> ParsePpm(const std::string& data) {
  int w = 0, h = 0, max = 0, consumed = 0;
  char kind = 0;
  if (std::sscanf(data.c_str(), "P%c %d %d %d%n", &kind, &w, &h, &max, &consumed) != 4 || max != 255) return {};
  if (kind != '5' && kind != '6') return {};
  const int step = kind == '6' ? 3 : 1;
  std::vector<std::uint32_t> out;
  const auto* p = reinterpret_cast<const unsigned char*>(data.data()) + consumed + 1;
  for (int i = 0; i < w * h; ++i, p += step)
    out.push_back(0xFF000000u | p[0] << 16 | p[step / 2] << 8 | p[step - 1]);
  return out;
}

class ForeignBmp : public ::testing::Test {
protected:
  void SetUp() override {
    if (std::system("command -v convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick's convert is not installed";
    dir = fs::temp_directory_path() / ("vorlix-foreign-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream ppm(dir / "src.ppm", std::ios::binary);
    ppm << "P6 " << W << " " << H << " 255\n";
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const std::uint32_t p = Source(x, y);
        ppm.put(char(p >> 16)).put(char(p >> 8)).put(char(p));
      }
  }
  void TearDown() override {
    if (!dir.empty()) fs::remove_all(dir);
  }
  void Convert(const std::string& args, const std::string& out) {
    const std::string cmd = "convert " + (dir / "src.ppm").string() + " " + args + " " + out + " 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  static std::vector<std::uint32_t> Words(TBitmap& b) {
    std::vector<std::uint32_t> out;
    for (int y = 0; y < b.Height(); ++y) out.insert(out.end(), b.ScanLine(y), b.ScanLine(y) + b.Width());
    return out;
  }
  fs::path dir;
};

// Whether two pictures agree within `tolerance` in every channel.
::testing::AssertionResult Near(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b,
                                int tolerance) {
  if (a.size() != b.size()) return ::testing::AssertionFailure() << a.size() << " vs " << b.size() << " pixels";
  for (std::size_t i = 0; i < a.size(); ++i)
    for (int shift : {0, 8, 16})
      if (std::abs(int(a[i] >> shift & 0xFF) - int(b[i] >> shift & 0xFF)) > tolerance)
        return ::testing::AssertionFailure() << "pixel " << i % W << "," << i / W << ": " << std::hex << a[i]
                                             << " vs " << b[i];
  return ::testing::AssertionSuccess();
}

TEST_F(ForeignBmp, FilesWrittenByImageMagickOpenAndSurviveASaveBothWays) {
  struct Case {
    const char* Args;
    const char* Out;
    int BitCount;
    // Channels of fewer than 8 bits may be widened by bit replication there
    // and by rounded scaling here: both are right, and differ by one.
    int Tolerance;
  };
  const Case cases[] = {
      {"", "BMP3:", 24, 0},                                          // 40-byte header
      {"", "BMP:", 24, 0},                                           // 124-byte V5 header
      {"", "BMP2:", 24, 0},                                          // 12-byte core header
      {"-alpha set -channel A -evaluate set 50%", "BMP:", 32, 0},    // V5 with masks
      {"-define bmp:subtype=RGB565", "BMP:", 16, 1},                 // 5-6-5 masks
      {"-colors 16 -type Palette", "BMP3:", 4, 0},                   // 16-entry palette
      {"-colors 200 -type Palette", "BMP3:", 8, 0},                  // 8-bit palette
      {"-monochrome", "BMP3:", 1, 0},                                // two colours
  };
  std::vector<std::uint32_t> source;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) source.push_back(Source(x, y));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Out) + " " + c.Args);
    const std::string file = (dir / "im.bmp").string(), ref = (dir / "ref.ppm").string();
    Convert(c.Args, std::string(c.Out) + file);
    ASSERT_EQ(std::system(("convert " + file + " -depth 8 " + ref + " 2>/dev/null").c_str()), 0);
    TBitmap picture;
    picture.LoadFromFile(file);
    ASSERT_EQ(picture.Width(), W);
    ASSERT_EQ(picture.Height(), H);
    EXPECT_EQ(picture.Layout().BitCount, c.BitCount);
    const std::vector<std::uint32_t> loaded = Words(picture);
    EXPECT_TRUE(Near(loaded, ParsePpm(ReadAll(ref)), c.Tolerance)) << "as ImageMagick reads its own file";
    if (c.BitCount >= 24) {
      EXPECT_EQ(loaded, source);
    }
    // Saved by us, read by ImageMagick: the same pixels.
    const std::string ours = (dir / "ours.bmp").string(), back = (dir / "back.ppm").string();
    picture.SaveToFile(ours);
    ASSERT_EQ(std::system(("convert " + ours + " -depth 8 " + back + " 2>/dev/null").c_str()), 0);
    EXPECT_TRUE(Near(ParsePpm(ReadAll(back)), loaded, c.Tolerance));
    // And by us again.
    TBitmap again;
    again.LoadFromFile(ours);
    EXPECT_EQ(Words(again), loaded);
    EXPECT_EQ(again.Layout(), picture.Layout());
  }
}

}  // namespace
