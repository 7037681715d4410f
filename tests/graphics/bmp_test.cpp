/*
 * Checks the BMP codec by building files in memory, decoding them and comparing sizes, layouts,
 * pixels or error messages. Small helpers write little-endian fields into byte vectors, so a test
 * can take a valid encoded file, patch or cut it, and hand it to the decoder. The piecewise reader
 * is held to whatever the in-memory decoder gives for the same bytes, so the decoding tests carry
 * over to it. The last part runs the public BMP Suite files from a shared directory and skips when
 * that directory is absent. Pixels are 32-bit words, opaque in the top byte, then red, green and
 * blue, with the top row first.
 */
#include "Bgr24Rows.h"
#include "Bmp.h"
#include "FileIO.h"
#include "PixelFormat.h"
#include "SysUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Words = TPixelWords;

// Little-endian, whatever the host. Each byte is widened before its shift, so a byte of 0x80 or
// more is not shifted into the sign bit of an int. Nothing checks the range: at + 3 must lie
// inside b.
std::uint32_t Rd32(const Bytes& b, std::size_t at) {
  return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
         std::uint32_t(b[at + 3]) << 24;
}
// Stores the low 16 bits, low byte first, and drops the rest. Both bytes must already exist,
// because the writers never grow the vector.
void Wr16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = std::uint8_t(v);
  b[at + 1] = std::uint8_t(v >> 8);
}
// Takes the value unsigned, so callers cast a negative width or height first: -2 becomes
// 0xFFFFFFFE and is stored as FE FF FF FF.
void Wr32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
}

// An empty vector may give a null pointer here together with size 0.
bmp::Image Decode(const Bytes& b) { return bmp::Decode(b.data(), b.size()); }

// The message of the exception that Decode throws, or "loaded".
std::string DecodeError(const Bytes& b) {
  // Only the library's Exception is turned into text. Another exception type escapes and fails the
  // test that called this.
  try {
    Decode(b);
  } catch (const Exception& e) {
    return e.Message();
  }
  return "loaded";
}

// Leaves BitFields and the masks at their defaults, which for 16 and 32 bits selects the standard
// channel positions.
TPixelLayout Layout(int bits, std::vector<std::uint32_t> palette = {}) {
  TPixelLayout l;
  l.BitCount = bits;
  l.Palette = std::move(palette);
  return l;
}
// The masks count only together with BitFields, so both are set here; the same bit count without
// the flag is a different layout.
TPixelLayout Masked(int bits, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  TPixelLayout l = Layout(bits);
  l.BitFields = true;
  l.RedMask = r;
  l.GreenMask = g;
  l.BlueMask = b;
  return l;
}

constexpr std::uint32_t kInk = 0xFFD02010;  // red, green and blue all differ

// The first two entries are fixed, so the result has at least two even for a smaller n. Later
// entries are computed: i = 2 gives red 74, green 22, blue 253, that is 0xFF4A16FD. Blue is 255 -
// i, so n must not exceed 256.
std::vector<std::uint32_t> Palette(int n) {
  std::vector<std::uint32_t> p{0xFF203040, kInk};
  for (int i = 2; i < n; ++i) p.push_back(kOpaque | std::uint32_t(i * 37 % 256) << 16 | std::uint32_t(i * 11 % 256) << 8 | std::uint32_t(255 - i));
  return p;
}

// An "F" in kInk over a dark gradient, made holdable by the layout: a flip,
// a turn or a red/blue swap changes some pixel.
Words FPicture(int w, int h, const TPixelLayout& layout) {
  // Pixels are quantised while they are drawn, so a lossless encode and decode must give back
  // exactly these words and the round trip can compare for equality.
  Words px(std::size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The stem is column 1 without the first and last row; the bars are row 1 and row h / 2. At
      // 7 x 4 that is a stem in rows 1 to 2, a top bar over columns 1 to 5 and a middle bar over
      // columns 1 to 3. At 1 x 1 nothing is drawn and only the background pixel remains.
      const bool stem = x == 1 && y >= 1 && y < h - 1;
      const bool bar = (y == 1 && x >= 1 && x < w - 1) || (y == h / 2 && x >= 1 && x <= w / 2);
      // Red stays below 120 and green between 10 and 99, so before quantising no background pixel
      // can equal kInk, whose red is 208.
      std::uint32_t c = kOpaque | std::uint32_t(x * 120 / w) << 16 | std::uint32_t(y * 90 / h + 10) << 8 | 0x40;
      if (stem || bar) c = kInk;
      // Row 0 is the top row, while the file stores the bottom row first; the encoder has to turn
      // the order round.
      px[std::size_t(y) * w + x] = Quantize(layout, c);
    }
  return px;
}

// A template, so that Words and plain vectors of words can both be passed. The stride equals the
// width, so px must hold w * h words without gaps.
template <class Pixels>
Bytes Encode(int w, int h, const TPixelLayout& layout, const Pixels& px) {
  return bmp::Encode(w, h, layout, px.data(), w);
}

// ---------------------------------------------------------------- round trips

struct TFormat {
  // Becomes part of the generated test name, so it may hold only letters, digits and underscores.
  const char* Name;
  TPixelLayout Layout;
};
// In pixels; both sides are positive here, since an empty picture encodes to no bytes and could
// not come back with its size.
struct TSize {
  int W, H;
};

// The palettes for 4 and 8 bits are shorter than the bit count allows (12 of 16, 200 of 256), so
// the number of colours used must survive as well. The odd masks cover uneven channels: 0x30, 0x0E
// and 0x01 give red two bits, green three and blue one, while 0xFFC0 gives green ten bits, more
// than the eight a pixel word can show.
const TFormat kFormats[] = {
    {"pal1", Layout(1, Palette(2))},
    {"pal4", Layout(4, Palette(12))},
    {"pal8", Layout(8, Palette(200))},
    {"rgb16_555", Layout(16)},
    {"rgb16_565", Masked(16, 0xF800, 0x07E0, 0x001F)},
    {"rgb16_231", Masked(16, 0x30, 0x0E, 0x01)},
    {"rgb16_3103", Masked(16, 0x38, 0xFFC0, 0x07)},
    {"rgb24", Layout(24)},
    {"rgb32", Layout(32)},
    {"rgb32_bgrx", Masked(32, 0x0000FF00, 0x00FF0000, 0xFF000000)},
    {"rgb32_101010", Masked(32, 0x3FF00000, 0x000FFC00, 0x000003FF)},
};
// Widths that leave rows short of a multiple of four bytes. At 1 bit, 33 pixels take 5 bytes
// padded to 8; at 24 bits, 7 pixels take 21 bytes padded to 24.
const TSize kSizes[] = {{1, 1}, {3, 5}, {7, 4}, {13, 9}, {33, 6}};

// The parameter is a pair from the cross product of formats and sizes, 11 x 5 = 55 cases.
class BmpRoundTrip : public ::testing::TestWithParam<std::tuple<TFormat, TSize>> {};

TEST_P(BmpRoundTrip, GivesBackSizeLayoutAndPixels) {
  const auto& [format, size] = GetParam();
  const Words px = FPicture(size.W, size.H, format.Layout);
  const bmp::Image image = Decode(Encode(size.W, size.H, format.Layout, px));
  EXPECT_EQ(image.Width, size.W);
  EXPECT_EQ(image.Height, size.H);
  // Covers the palette and the masks too, so a decoder that gave the right colours under a
  // different layout would still fail.
  EXPECT_EQ(image.Layout, format.Layout);
  EXPECT_EQ(image.Pixels, px);
}

// Builds names such as pal4_3x5. They must be unique, so a new format needs a name of its own.
INSTANTIATE_TEST_SUITE_P(Formats, BmpRoundTrip, ::testing::Combine(::testing::ValuesIn(kFormats), ::testing::ValuesIn(kSizes)),
                         [](const auto& info) {
                           const TSize s = std::get<1>(info.param);
                           return std::string(std::get<0>(info.param).Name) + "_" + std::to_string(s.W) + "x" +
                                  std::to_string(s.H);
                         });

// The source rows are 5 pixels inside a buffer 9 wide, with four grey filler words after each. If
// the encoder stepped by the width instead of the stride, the filler would end up in the file and
// the bytes would differ from the tightly packed encoding.
TEST(BmpEncode, ReadsRowsThroughTheStride) {
  const TPixelLayout layout = Layout(24);
  const Words px = FPicture(5, 4, layout);
  Words wide(9 * 4, 0xFF777777);
  for (int y = 0; y < 4; ++y) std::copy_n(px.begin() + y * 5, 5, wide.begin() + y * 9);
  EXPECT_EQ(bmp::Encode(5, 4, layout, wide.data(), 9), Encode(5, 4, layout, px));
}

// The input is deliberately not quantised: the encoder itself has to choose the colour, and must
// choose the same one as Quantize. The third pixel has a zero top byte, yet its expected value
// comes from Quantize like the others.
TEST(BmpEncode, WritesNearestColourTheLayoutHolds) {
  const Words px{0xFF10FF20, 0xFFD12111, 0x00203040, 0xFF8040C0};
  for (const TPixelLayout& layout : {Layout(4, Palette(12)), Masked(16, 0x30, 0x0E, 0x01), Layout(16)}) {
    Words expected;
    for (std::uint32_t p : px) expected.push_back(Quantize(layout, p));
    EXPECT_EQ(Decode(Encode(2, 2, layout, px)).Pixels, expected) << layout.BitCount;
  }
}

// The pointer covers a single word although one side says 5, so no row may be read before the
// empty size is noticed.
TEST(BmpEncode, EmptyPictureGivesNoBytes) {
  const std::uint32_t px = kInk;
  EXPECT_TRUE(bmp::Encode(0, 5, Layout(24), &px, 0).empty());
  EXPECT_TRUE(bmp::Encode(5, 0, Layout(24), &px, 5).empty());
}

// ---------------------------------------------------------------- written bytes

// Three pixels wide, two high: top row A B A, bottom row B B A.
constexpr std::uint32_t kA = 0xFF112233, kB = 0xFFAABBCC;
// The two rows differ and neither is the same backwards, apart from the top one, so swapped rows
// or a mirrored bottom row show in the bytes.
const Words kSmall{kA, kB, kA, kB, kB, kA};

// 14 + 40 bytes of headers and two 4-byte table entries put the rows at 62; two padded rows of 4
// bytes make 70. The leftmost pixel is the highest bit, so B B A with B as index 1 is 110 followed
// by padding. 0x0EC4 is 3780 pixels per metre, about 96 dpi.
TEST(BmpEncode, OneBitFileBytes) {
  const Bytes expected{
      'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 62, 0, 0, 0,         // file header
      40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 1, 0,         // size, width, height, planes, bits
      0, 0, 0, 0, 8, 0, 0, 0, 0xC4, 0x0E, 0, 0, 0xC4, 0x0E, 0, 0,  // BI_RGB, image size, 96 dpi
      2, 0, 0, 0, 0, 0, 0, 0,                                  // colours used, important
      0x33, 0x22, 0x11, 0, 0xCC, 0xBB, 0xAA, 0,                // table: A, B
      0b11000000, 0, 0, 0,                                     // bottom row B B A, padded
      0b01000000, 0, 0, 0,                                     // top row A B A
  };
  EXPECT_EQ(Encode(3, 2, Layout(1, {kA, kB}), kSmall), expected);
}

// The table has three entries, so the rows start at 54 + 12 = 66 and the file ends at 74. The
// unused black entry must be written as well, otherwise the indices 1 for B and 2 for A would
// point at the wrong colours.
TEST(BmpEncode, EightBitFileBytes) {
  const Bytes expected{
      'B', 'M', 74, 0, 0, 0, 0, 0, 0, 0, 66, 0, 0, 0,
      40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 8, 0,
      0, 0, 0, 0, 8, 0, 0, 0, 0xC4, 0x0E, 0, 0, 0xC4, 0x0E, 0, 0,
      3, 0, 0, 0, 0, 0, 0, 0,
      0, 0, 0, 0, 0xCC, 0xBB, 0xAA, 0, 0x33, 0x22, 0x11, 0,    // table: black, B, A
      1, 1, 2, 0,                                              // bottom row, one pad byte
      2, 1, 2, 0,
  };
  EXPECT_EQ(Encode(3, 2, Layout(8, {kOpaque, kB, kA}), kSmall), expected);
}

TEST(BmpEncode, SixteenBitFieldFileBytes) {
  // 5-6-5: A (0x11,0x22,0x33) -> 0x1106, B (0xAA,0xBB,0xCC) -> 0xADD9.
  const TPixelLayout layout = Masked(16, 0xF800, 0x07E0, 0x001F);
  // For A the fields are 2, 8 and 6: 2 << 11 | 8 << 5 | 6 = 0x1106, stored low byte first as 06
  // 11. The three masks follow the info header, which moves the rows to 54 + 12 = 66.
  std::vector<std::uint32_t> px;
  for (std::uint32_t p : kSmall) px.push_back(Quantize(layout, p));
  const Bytes expected{
      'B', 'M', 82, 0, 0, 0, 0, 0, 0, 0, 66, 0, 0, 0,
      40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 16, 0,
      3, 0, 0, 0, 16, 0, 0, 0, 0xC4, 0x0E, 0, 0, 0xC4, 0x0E, 0, 0,  // BI_BITFIELDS
      0, 0, 0, 0, 0, 0, 0, 0,
      0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0,           // masks
      0xD9, 0xAD, 0xD9, 0xAD, 0x06, 0x11, 0, 0,                    // bottom row, 2 pad bytes
      0x06, 0x11, 0xD9, 0xAD, 0x06, 0x11, 0, 0,
  };
  EXPECT_EQ(Encode(3, 2, layout, px), expected);
}

// A row is 9 bytes padded to 12, so the file is 54 + 24 = 78 bytes. Each pixel is stored blue,
// green, red.
TEST(BmpEncode, TwentyFourBitFileBytes) {
  const Bytes expected{
      'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,
      40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0,
      0, 0, 0, 0, 24, 0, 0, 0, 0xC4, 0x0E, 0, 0, 0xC4, 0x0E, 0, 0,
      0, 0, 0, 0, 0, 0, 0, 0,
      0xCC, 0xBB, 0xAA, 0xCC, 0xBB, 0xAA, 0x33, 0x22, 0x11, 0, 0, 0,
      0x33, 0x22, 0x11, 0xCC, 0xBB, 0xAA, 0x33, 0x22, 0x11, 0, 0, 0,
  };
  EXPECT_EQ(Encode(3, 2, Layout(24), kSmall), expected);
}

// ---------------------------------------------------------------- reading

// A small file to patch: 3 x 2, 8 bits, table {black, B, A}; pixel bytes at 66.
Bytes SmallPal8() { return Encode(3, 2, Layout(8, {kOpaque, kB, kA}), kSmall); }

// No bytes at all is a valid empty picture with the 24-bit layout, not a read error; a file of ten
// bytes, by contrast, is refused.
TEST(BmpDecode, ZeroBytesIsAnEmptyPicture) {
  const bmp::Image image = bmp::Decode(nullptr, 0);
  EXPECT_EQ(image.Width, 0);
  EXPECT_EQ(image.Height, 0);
  EXPECT_EQ(image.Layout, TPixelLayout::Rgb24());
  EXPECT_TRUE(image.Pixels.empty());
}

// Make is a function so that the bytes are built inside the running test. An encoder that throws
// then fails that one case instead of the program's start-up.
struct TBadFile {
  const char* Name;
  std::function<Bytes()> Make;
  const char* Message;
};

// Works on a copy, so the patches can be nested. The offsets used with it are 10 for the pixel
// offset, 14 for the info header's size, 18 for the width, 22 for the height, 34 for the image
// size and 46 for the colours used. It overwrites four bytes, so it does not suit the 16-bit
// fields at 26 and 28.
Bytes Patched(Bytes b, std::size_t at, std::uint32_t v) {
  Wr32(b, at, v);
  return b;
}
// Meant for shortening; an n above the size would append zero bytes instead.
Bytes Cut(Bytes b, std::size_t n) {
  b.resize(n);
  return b;
}
Bytes Rgb24(int w, int h) { return Encode(w, h, Layout(24), Words(std::size_t(w) * h, kA)); }
// Only the header makes the claim: the pixel bytes remain those of a 3 x 2 picture. A huge size
// therefore costs nothing to build, and the decoder has to refuse it from the header alone.
Bytes Rgb24Claiming(std::uint32_t w, std::uint32_t h, int bits = 24) {
  Bytes b = Patched(Patched(Rgb24(3, 2), 18, w), 22, h);
  Wr16(b, 28, std::uint32_t(bits));
  return b;
}
// Changes the bit count at 28 and the compression at 30 but leaves the pixel bytes as they were,
// so the refusal must come from the combination of the two fields.
Bytes Bits(Bytes b, int bits, std::uint32_t compression) {
  Wr16(b, 28, std::uint32_t(bits));
  Wr32(b, 30, compression);
  return b;
}

// Ending inside the headers, masks or table is a read error, contradictory fields an invalid
// bitmap, and an excessive size a lack of resources. The order of checks shows too: 13 bytes of
// 'x' are too short before they are unsigned, while 100 zero bytes fail on the signature. A side
// of 1048577 is already too long even when the other is 1. The height 0x80000000 has no positive
// counterpart in 32 bits, so it cannot simply be negated to find the row count.
const TBadFile kBadFiles[] = {
    {"TenBytes", [] { return Cut(SmallPal8(), 10); }, SReadError},
    {"ThirteenBytes", [] { return Cut(SmallPal8(), 13); }, SReadError},
    {"ThirteenBytesWithoutSignature", [] { return Bytes(13, 'x'); }, SReadError},
    {"EndsInsideInfoHeader", [] { return Cut(SmallPal8(), 40); }, SReadError},
    {"EndsInsideMasks", [] { return Cut(Encode(3, 2, Layout(16), kSmall), 20); }, SReadError},
    {"EndsInsideBitFieldMasks", [] { return Cut(Encode(3, 2, Masked(32, 0xFF, 0xFF00, 0xFF0000), kSmall), 60); }, SReadError},
    {"EndsInsideColourTable", [] { return Cut(SmallPal8(), 60); }, SReadError},
    {"TableLargerThanFile", [] { return Patched(SmallPal8(), 46, 0x12341234); }, SReadError},
    {"NotBM", [] { Bytes b = SmallPal8(); b[1] = 'A'; return b; }, SInvalidBitmap},
    {"NoSignatureAtAll", [] { return Bytes(100, 0); }, SInvalidBitmap},
    {"TwoPlanes", [] { Bytes b = SmallPal8(); Wr16(b, 26, 2); return b; }, SInvalidBitmap},
    {"ZeroPlanes", [] { Bytes b = SmallPal8(); Wr16(b, 26, 0); return b; }, SInvalidBitmap},
    {"UnknownHeaderSize66", [] { return Patched(SmallPal8(), 14, 66); }, SInvalidBitmap},
    {"UnknownHeaderSizeHuge", [] { return Patched(SmallPal8(), 14, 0xFFFFFFF0); }, SInvalidBitmap},
    {"ZeroWidth", [] { return Patched(SmallPal8(), 18, 0); }, SInvalidBitmap},
    {"NegativeWidth", [] { return Patched(SmallPal8(), 18, std::uint32_t(-3)); }, SInvalidBitmap},
    {"ZeroHeight", [] { return Patched(SmallPal8(), 22, 0); }, SInvalidBitmap},
    {"TwoBits", [] { return Bits(SmallPal8(), 2, 0); }, SInvalidBitmap},
    {"SixtyFourBits", [] { return Bits(Rgb24(3, 2), 64, 0); }, SInvalidBitmap},
    {"ZeroBitsJpeg", [] { return Bits(Rgb24(3, 2), 0, 4); }, SInvalidBitmap},
    {"ZeroBitsPng", [] { return Bits(Rgb24(3, 2), 0, 5); }, SInvalidBitmap},
    {"Rle8OnFourBits", [] { return Bits(SmallPal8(), 4, 1); }, SInvalidBitmap},
    {"Rle4OnEightBits", [] { return Bits(SmallPal8(), 8, 2); }, SInvalidBitmap},
    {"BitFieldsOnTwentyFourBits", [] { return Bits(Rgb24(3, 2), 24, 3); }, SInvalidBitmap},
    {"UnknownCompression", [] { return Bits(Rgb24(3, 2), 24, 9); }, SInvalidBitmap},
    {"RleTopDown", [] { return Patched(Bits(SmallPal8(), 8, 1), 22, std::uint32_t(-2)); }, SInvalidBitmap},
    {"Huge100000Square", [] { return Rgb24Claiming(100000, 100000); }, SOutOfResources},
    {"SideTooLong", [] { return Rgb24Claiming((1u << 20) + 1, 1); }, SOutOfResources},
    {"RowBytesOverflow32Bits", [] { return Rgb24Claiming(0x7FFFFFFF, 0x7FFFFFFF, 32); }, SOutOfResources},
    {"MostNegativeHeight", [] { return Rgb24Claiming(1, 0x80000000); }, SOutOfResources},
};

class BmpBadFile : public ::testing::TestWithParam<TBadFile> {};

// A file that wrongly loads gives "loaded", which then appears beside the expected message in the
// failure.
TEST_P(BmpBadFile, FailsWithItsMessage) { EXPECT_EQ(DecodeError(GetParam().Make()), GetParam().Message); }

INSTANTIATE_TEST_SUITE_P(Cases, BmpBadFile, ::testing::ValuesIn(kBadFiles),
                         [](const auto& info) { return std::string(info.param.Name); });

// A negative height means the first stored row is the top one. The bytes are unchanged, so the
// stored B B A, which was the bottom row, now comes first. The decoded height is positive again.
TEST(BmpDecode, TopDownRows) {
  const bmp::Image image = Decode(Patched(SmallPal8(), 22, std::uint32_t(-2)));
  EXPECT_EQ(image.Height, 2);
  EXPECT_EQ(image.Pixels, (Words{kB, kB, kA, kA, kB, kA}));
}

// The table ends at 66, so both 0 and 60 point into the headers or the table; neither may cause
// table bytes to be read as pixels.
TEST(BmpDecode, PixelOffsetInsideHeadersMeansRightAfterTheTable) {
  EXPECT_EQ(Decode(Patched(SmallPal8(), 10, 0)).Pixels, kSmall);
  EXPECT_EQ(Decode(Patched(SmallPal8(), 10, 60)).Pixels, kSmall);
}

// Seven filler bytes push the rows from 66 to 73. The file size field still says 74 although the
// file now has 81 bytes, and that must not matter here.
TEST(BmpDecode, PixelOffsetSkipsAGap) {
  Bytes b = SmallPal8();
  b.insert(b.begin() + 66, 7, 0xEE);
  Wr32(b, 10, 66 + 7);
  EXPECT_EQ(Decode(b).Pixels, kSmall);
}

// Missing rows are not an error: their bytes count as 0. That is index 0, black in this table, and
// black again at 24 bits. The offset 0xFFFFFFFF also demands that adding a row position to it does
// not wrap round to the start of the file.
TEST(BmpDecode, PixelOffsetPastTheEndReadsAsZero) {
  EXPECT_EQ(Decode(Patched(SmallPal8(), 10, 5000)).Pixels, Words(6, kOpaque));
  EXPECT_EQ(Decode(Patched(Rgb24(3, 2), 10, 0xFFFFFFFF)).Pixels, Words(6, kOpaque));
}

TEST(BmpDecode, RowsCutShortReadAsZero) {
  // 24 bits, rows of 12 bytes from 54: keep the bottom row and 4 bytes of the top one.
  const bmp::Image image = Decode(Cut(Encode(3, 2, Layout(24), kSmall), 54 + 12 + 4));
  // The four bytes left of the top row are 33 22 11 CC: a whole pixel A, then only the blue byte
  // of the second pixel, whose green and red read as 0. The third pixel has nothing left and is
  // black.
  EXPECT_EQ(image.Pixels, (Words{kA, 0xFF0000CC, kOpaque, kB, kB, kA}));
}

TEST(BmpDecode, IndicesBeyondTheTableAreBlackAndBlackJoinsTheTable) {
  Bytes b = Encode(3, 2, Layout(8, {kB, kA}), kSmall);
  // With two entries the rows start at 62, bottom row first. Byte 63 is the middle pixel of the
  // bottom row, and byte 66 is the first pixel of the top row.
  b[62 + 1] = 2;
  b[62 + 4] = 255;
  const bmp::Image image = Decode(b);
  EXPECT_EQ(image.Pixels, (Words{kOpaque, kB, kA, kB, kOpaque, kA}));
  // Black is appended as a third entry, once for both bad indices, so the layout can hold the
  // decoded pixels when they are encoded again.
  EXPECT_EQ(image.Layout.Palette, (std::vector<std::uint32_t>{kB, kA, kOpaque}));
  // Only when the rows use such an index.
  EXPECT_EQ(Decode(Encode(3, 2, Layout(8, {kB, kA}), kSmall)).Layout.Palette, (std::vector<std::uint32_t>{kB, kA}));
}

TEST(BmpDecode, TableLongerThanTheBitCountKeepsTheFirstEntries) {
  // 1 bit with a 3-entry table: the third entry is read past, not kept.
  Bytes b = Encode(3, 2, Layout(1, {kA, kB}), kSmall);
  // The four new bytes push the rows from 62 to 66, so the colours used and the pixel offset are
  // raised to match.
  b.insert(b.begin() + 62, {1, 2, 3, 0});
  Wr32(b, 46, 3);
  Wr32(b, 10, 66);
  const bmp::Image image = Decode(b);
  EXPECT_EQ(image.Layout.Palette, (std::vector<std::uint32_t>{kA, kB}));
  EXPECT_EQ(image.Pixels, kSmall);
}

// Builds a file from an info header of any size, the bytes after it and the
// pixel bytes; the pixel offset points right after the table.
Bytes File(const Bytes& info, const Bytes& table, const Bytes& rows) {
  Bytes b{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  b.insert(b.end(), info.begin(), info.end());
  b.insert(b.end(), table.begin(), table.end());
  // Must happen before the rows are appended, since the current size is the pixel offset. The file
  // size can only be filled in at the end.
  Wr32(b, 10, std::uint32_t(b.size()));
  b.insert(b.end(), rows.begin(), rows.end());
  Wr32(b, 2, std::uint32_t(b.size()));
  return b;
}
// The size must be at least 16, because the bit count ends there. Below 20 there is no room for
// the compression and the argument is ignored. Other fields stay 0, among them the image size and
// the colours used, which callers set themselves where they matter.
Bytes InfoHeader(std::uint32_t size, std::int32_t w, std::int32_t h, int bits, std::uint32_t compression) {
  Bytes info(size, 0);
  Wr32(info, 0, size);
  Wr32(info, 4, std::uint32_t(w));
  Wr32(info, 8, std::uint32_t(h));
  Wr16(info, 12, 1);
  Wr16(info, 14, std::uint32_t(bits));
  if (size >= 20) Wr32(info, 16, compression);
  return info;
}

TEST(BmpDecode, CoreHeaderWithThreeByteEntries) {
  // This 12-byte header stores width and height in 16 bits and has no field for the colours used.
  // The pixel offset is 14 + 12 + 6 = 32, which leaves room for two 3-byte entries rather than the
  // 256 that 8 bits could address.
  const Bytes core{12, 0, 0, 0, 3, 0, 2, 0, 1, 0, 8, 0};
  const Bytes table{0x33, 0x22, 0x11, 0xCC, 0xBB, 0xAA};  // A, B: the offset says two entries
  const bmp::Image image = Decode(File(core, table, {1, 1, 0, 0, 0, 1, 0, 0}));
  EXPECT_EQ(image.Layout, Layout(8, {kA, kB}));
  EXPECT_EQ(image.Pixels, kSmall);
}

TEST(BmpDecode, ShortOs2HeaderMeansNoCompressionAndFullTable) {
  // Only the last of 16 entries has a colour. The first nibble of the row, 0xF, reaches it, which
  // proves that the whole table was read although the header cannot state its length.
  Bytes table(16 * 4, 0);
  Wr32(table, 4 * 15, kB);
  const bmp::Image image = Decode(File(InfoHeader(16, 3, 1, 4, 0), table, {0xF0, 0x00, 0, 0}));
  EXPECT_EQ(image.Layout.Palette.size(), 16u);
  EXPECT_EQ(image.Pixels, (Words{kB, kOpaque, kOpaque}));
}

// In the 64-byte OS/2 header, compression 3 at 1 bit means Huffman coding and 4 at 24 bits means
// RLE24, whereas the Windows header uses 3 for bit fields. The value therefore has to be judged
// together with the header size. The last case pairs compression 6 with a 20-byte header, which
// has no masks.
TEST(BmpDecode, Os2HuffmanAndRle24AreRefused) {
  EXPECT_EQ(DecodeError(File(InfoHeader(64, 3, 1, 1, 3), Bytes(8, 0), Bytes(4, 0))), SInvalidBitmap);
  EXPECT_EQ(DecodeError(File(InfoHeader(64, 3, 1, 24, 4), {}, Bytes(12, 0))), SInvalidBitmap);
  EXPECT_EQ(DecodeError(File(InfoHeader(20, 3, 1, 32, 6), {}, Bytes(12, 0))), SInvalidBitmap);
}

TEST(BmpDecode, MasksInsideLongerHeaders) {
  // 32 bits, green in the top byte, blue next, red next: pixel bytes 0, R, B, G.
  for (std::uint32_t size : {52u, 56u, 108u, 124u}) {
    // From 52 bytes on, the masks are part of the header at offset 40, so nothing follows it but
    // the pixel. Its bytes 00 11 33 22 form 0x22331100: green 0x22 on top, then blue 0x33, then
    // red 0x11, which is A.
    Bytes info = InfoHeader(size, 1, 1, 32, 3);
    Wr32(info, 40, 0x0000FF00);
    Wr32(info, 44, 0xFF000000);
    Wr32(info, 48, 0x00FF0000);
    const bmp::Image image = Decode(File(info, {}, {0x00, 0x11, 0x33, 0x22}));
    EXPECT_EQ(image.Layout, Masked(32, 0x0000FF00, 0xFF000000, 0x00FF0000)) << size;
    EXPECT_EQ(image.Pixels, Words{kA}) << size;
  }
}

// Compression 6 puts four masks behind the 40-byte header. The fourth is passed over, and the
// pixel's alpha byte 0x80 does not reach the result, which is opaque.
TEST(BmpDecode, AlphaBitFieldsSkipTheAlphaMask) {
  const Bytes masks{0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0xFF};
  const Bytes file = File(InfoHeader(40, 1, 1, 32, 6), masks, {0x33, 0x22, 0x11, 0x80});
  const bmp::Image image = Decode(file);
  EXPECT_EQ(image.Layout, Masked(32, 0xFF0000, 0xFF00, 0xFF));
  EXPECT_EQ(image.Pixels, Words{kA});
  // With the offset set to 0 the start must be computed as 14 + 40 + 16 = 70. Counting only three
  // masks would read the alpha mask's own bytes as the pixel.
  EXPECT_EQ(Decode(Patched(file, 10, 0)).Pixels, Words{kA});  // pixels follow the masks
}

// Red takes all 32 bits, so scaling it to 8 bits must not overflow: 0xFFFFFFFF gives 0xFF and
// 0x80000000 gives 0x80. Green and blue have empty masks and come out as 0, without a division by
// their zero range.
TEST(BmpDecode, FullWidthAndEmptyMasks) {
  Bytes masks(12, 0);
  Wr32(masks, 0, 0xFFFFFFFF);
  const bmp::Image image =
      Decode(File(InfoHeader(40, 3, 1, 32, 3), masks, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0x80}));
  EXPECT_EQ(image.Pixels, (Words{0xFFFF0000, kOpaque, 0xFF800000}));
}

// A 16-bit pixel has no upper half, so the masks are trimmed: red becomes empty and green
// 0x0001FF00 becomes 0xFF00. The pixel 0x2233 then has green 0x22 and blue 0x33.
TEST(BmpDecode, SixteenBitMasksLoseBitsAboveSixteen) {
  Bytes masks(12, 0);
  Wr32(masks, 0, 0xFFFF0000);
  Wr32(masks, 4, 0x0001FF00);
  Wr32(masks, 8, 0x000000FF);
  const bmp::Image image = Decode(File(InfoHeader(40, 1, 1, 16, 3), masks, {0x33, 0x22, 0, 0}));
  EXPECT_EQ(image.Layout, Masked(16, 0, 0xFF00, 0xFF));
  EXPECT_EQ(image.Pixels, Words{0xFF002233});
}

// Files whose pictures once changed on their way through Save and Open.
TEST(BmpSaveAgain, GivesBackSizeAndPixelsOfOddFiles) {
  // A 16 x 4 gradient of 64 indices, 8 bits, colours-used lowered to 32.
  std::vector<std::uint32_t> grey;  // no black among them
  // The greys run from 3 to 255 in steps of 4. Once the colours used drop to 32, the indices 32 to
  // 63 turn black, a colour the shortened table lacks and the saved file still has to hold.
  for (int i = 0; i < 64; ++i) grey.push_back(kOpaque | 0x010101u * std::uint32_t(i * 4 + 3));
  Bytes gradient = Encode(16, 4, Layout(8, grey), grey);
  Wr32(gradient, 46, 32);  // colours used; the pixels still follow the full table

  Bytes nibbles = Encode(3, 2, Layout(4, {kB, kA}), kSmall);  // 2 of 16 entries
  nibbles[62] = 0xF1;  // index 15, then 1

  // One table entry and a coded row: two pixels of index 0, two of index 7, then the end of the
  // bitmap. The second run lies beyond the table and must stay black after saving.
  Bytes oneEntry = InfoHeader(40, 4, 1, 8, 1);
  Wr32(oneEntry, 32, 1);
  const Bytes rle = File(oneEntry, {1, 2, 3, 0}, {2, 0, 2, 7, 0, 1});

  // Derives the width from the bytes, 8 pixels at 16 bits and 4 at 32 for the rows used below. The
  // row length must be a multiple of four, since no padding is added.
  auto masked = [](int bits, std::uint32_t r, std::uint32_t g, std::uint32_t b, const Bytes& rows) {
    Bytes masks(12, 0);
    Wr32(masks, 0, r);
    Wr32(masks, 4, g);
    Wr32(masks, 8, b);
    Bytes info = InfoHeader(40, std::int32_t(rows.size() * 8 / std::size_t(bits)), 1, bits, 3);
    return File(info, masks, rows);
  };
  const Bytes rows16{0x00, 0x00, 0xFF, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0x34, 0x12, 0xA5, 0x5A, 0xF0, 0x0F, 0x80, 0x01};
  const Bytes rows32{0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0x01, 0x00, 0x00, 0x78, 0x56, 0x34, 0x12};

  const struct {
    const char* Name;
    Bytes File;
  } cases[] = {
      {"8-bit, colours used below the indices", gradient},
      {"4-bit, indices beyond a 2-entry table", nibbles},
      {"RLE8, a run beyond the table", rle},
      {"16-bit, channels sharing bits", masked(16, 0xFFFF, 0x00FF, 0x0FF0, rows16)},
      {"16-bit, a mask with a gap", masked(16, 0x10FF, 0x0E00, 0x0100, rows16)},
      {"32-bit, channels sharing bits", masked(32, 0xFFFFFFFF, 0x0000FFFF, 0x00FFFF00, rows32)},
      {"32-bit, a mask with a gap", masked(32, 0x800000FF, 0x0000FF00, 0x00FF0000, rows32)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const bmp::Image image = Decode(c.File);
    // The layout taken from the odd file is what the new file is written with, so it must be able
    // to hold each decoded pixel.
    const bmp::Image again = Decode(Encode(image.Width, image.Height, image.Layout, image.Pixels));
    EXPECT_EQ(again.Width, image.Width);
    EXPECT_EQ(again.Height, image.Height);
    // Of the layout only the bit count is compared. The table or masks may come back in another
    // form as long as the pixels stay the same.
    EXPECT_EQ(again.Layout.BitCount, image.Layout.BitCount);
    EXPECT_EQ(again.Pixels, image.Pixels);
  }
}

// ---------------------------------------------------------------- RLE

const std::vector<std::uint32_t> kRlePalette{0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004, 0xFF000005, 0xFF000006};

// Six table entries put the coded body at 54 + 24 = 78. The compression is 1 for 8 bits and 2 for
// 4 bits, and the image size stays 0.
Bytes RleFile(int bits, std::int32_t w, std::int32_t h, const Bytes& body) {
  Bytes table;
  // The cast keeps only the blue byte. That is enough because the red and green of these palette
  // colours are zero; a richer colour would be lost here.
  for (std::uint32_t c : kRlePalette) table.insert(table.end(), {std::uint8_t(c), 0, 0, 0});
  Bytes info = InfoHeader(40, w, h, bits, bits == 8 ? 1 : 2);
  Wr32(info, 32, std::uint32_t(kRlePalette.size()));
  return File(info, table, body);
}

// A negative index stands for black, which is not in the palette, so the expected pictures can
// tell it from entry 0. Other indices must be 0 to 5.
Words Colours(std::initializer_list<int> indices) {
  Words px;
  for (int i : indices) px.push_back(i < 0 ? kOpaque : kRlePalette[std::size_t(i)]);
  return px;
}

TEST(BmpRle, Rle8RunsDeltasAndUnsetPixels) {
  const Bytes body{
      6,    1,                       // bottom row: a run of 6 clipped to 4
      0,    0,                       // end of line
      0,    2,    1, 0,              // delta right by 1
      0,    3,    2, 3, 1, 0,        // absolute run of 3, one pad byte
      0,    0,    2, 3,              // end of line; run of 2
      0,    1,    5, 5,              // end of bitmap; ignored
  };
  const bmp::Image image = Decode(RleFile(8, 4, 3, body));
  EXPECT_EQ(image.Layout, Layout(8, kRlePalette));
  // Top row first. The bottom row is the clipped run; the middle one skips a pixel and then takes
  // 2 3 1; the top one gets two pixels before the bitmap ends. The skipped and unreached pixels
  // take table entry 0, not black.
  EXPECT_EQ(image.Pixels, Colours({3, 3, 0, 0, 0, 2, 3, 1, 1, 1, 1, 1}));
}

// The high nibble comes first, and a run alternates between its two nibbles. An absolute run is
// padded to an even number of bytes, not of pixels: three nibbles fill two bytes, so none is
// added.
TEST(BmpRle, Rle4NibblesInOrder) {
  const Bytes body{
      7, 0x12,           // 1 2 1 2 1, clipped
      0, 0,
      0, 3, 0x34, 0x50,  // absolute 3 4 5, no pad (two bytes)
      0, 1,
  };
  const bmp::Image image = Decode(RleFile(4, 5, 2, body));
  EXPECT_EQ(image.Layout, Layout(4, kRlePalette));
  EXPECT_EQ(image.Pixels, Colours({3, 4, 5, 0, 0, 1, 2, 1, 2, 1}));
}

// Clipped data still has to be consumed, pad byte included, or the following codes would be read
// out of step. The end of line brings the position back to column 0 of the top row, where index 2
// and the black pixel land. The last delta leaves the picture for good, so the final run changes
// nothing.
TEST(BmpRle, WritesFarOutsideThePictureAreClipped) {
  const Bytes body{
      0, 2, 255, 0,  // delta far past the row end
      200, 1,        // run that lands nowhere
      0, 3, 2, 2, 2, 0,  // absolute run past the row end
      0, 0,
      1, 2,
      1, 9,          // index 9 is beyond the table: black
      0, 2, 0, 200,  // delta far above the top
      3, 3,
  };
  const bmp::Image image = Decode(RleFile(8, 3, 2, body));
  EXPECT_EQ(image.Pixels, Colours({2, -1, 0, 0, 0, 0}));
}

// A body that ends early is no error. Indices already read are kept, here 1 and 2 out of four, and
// the remaining pixels take entry 0. For 4 bits the bytes 12 03 still give the four nibbles 1 2 0
// 3.
TEST(BmpRle, StreamCutShortKeepsWhatItHas) {
  const Bytes body{2, 4, 0, 4, 1, 2};  // absolute run of 4 cut after 2 indices
  EXPECT_EQ(Decode(RleFile(8, 6, 1, body)).Pixels, Colours({4, 4, 1, 2, 0, 0}));
  const Bytes odd{0, 5, 0x12, 0x3};  // RLE4 absolute run of 5 cut after 4 nibbles
  EXPECT_EQ(Decode(RleFile(4, 6, 1, odd)).Pixels, Colours({1, 2, 0, 3, 0, 0}));
}

// The layout carries no trace of the run-length coding, so the compression field at 30 must be 0,
// and the pixels must survive the change.
TEST(BmpRle, SavesAsUncompressed) {
  const bmp::Image image = Decode(RleFile(4, 5, 2, {5, 0x12, 0, 1}));
  const Bytes saved = bmp::Encode(image.Width, image.Height, image.Layout, image.Pixels.data(), image.Width);
  EXPECT_EQ(Rd32(saved, 30), 0u);
  EXPECT_EQ(Decode(saved).Pixels, image.Pixels);
}

// How far a file without a length (a pipe) is read: the headers step by
// step, then to the end of the pixel data the headers give.
TEST(BmpExpectedLength, HeadersStepByStepThenThePixelData) {
  const Bytes pal8 = Encode(3, 2, Layout(8, {kB, kA}), kSmall);  // table at 54, rows at 62, 70 bytes
  // RleFile leaves the coded size at 34 as 0, so the end comes from the file size field, 86. Once
  // that field is patched to 100 the larger end wins: 78 + 100 = 178.
  const Bytes rle = RleFile(8, 4, 2, {4, 1, 0, 0, 4, 2, 0, 1});    // pixels at 78, 86 bytes
  const struct {
    const char* Name;
    Bytes Head;
    std::uint64_t Expected;
  } cases[] = {
      {"nothing yet", {}, 14},
      {"the file header", Bytes(pal8.begin(), pal8.begin() + 14), 18},
      {"the info header's size", Bytes(pal8.begin(), pal8.begin() + 18), 54},
      {"the info header", Bytes(pal8.begin(), pal8.begin() + 54), 62},
      {"the table", Bytes(pal8.begin(), pal8.begin() + 62), 70},
      {"all of it", pal8, 70},
      {"no BMP", Bytes(20, 0), 20},
      {"run-length coded: the file size", rle, 86},
      {"run-length coded: a coded size past it", Patched(rle, 34, 100), 178},
  };
  // Each length is how far to read before asking again. A head that is already complete, or is no
  // BMP, gives back its own length, so a reader knows it can stop.
  for (const auto& c : cases) EXPECT_EQ(bmp::ExpectedLength(c.Head.data(), c.Head.size()), c.Expected) << c.Name;
}

// ---------------------------------------------------------------- reading piece by piece

// Gives a file to bmp::Read as a file would: all that is asked for but at
// its end. Counts what was taken; can fail part way as a disk does.
class TMemoryFile {
public:
  // Keeps a reference to the bytes, so they must outlive the reader. With the default failAt no
  // request is ever beyond the limit.
  explicit TMemoryFile(const Bytes& bytes, std::size_t failAt = SIZE_MAX) : FBytes(bytes), FFailAt(failAt) {}
  std::size_t operator()(std::uint8_t* buffer, std::size_t size) {
    // Tested before anything is copied, so a request that would cross the limit fails as a whole
    // and Taken stays as it was.
    if (Taken + size > FFailAt) throw EReadError();
    // Shorter than asked only when the bytes run out, and 0 from then on, which is how the end is
    // signalled.
    const std::size_t n = std::min(size, FBytes.size() - Taken);
    std::copy_n(FBytes.data() + Taken, n, buffer);
    Taken += n;
    return n;
  }
  // Public so that a test can see how far the file was read. Callers pass the reader through
  // std::ref; a copy would count in its own Taken and leave this one at 0.
  std::size_t Taken = 0;

private:
  const Bytes& FBytes;
  std::size_t FFailAt;
};

// Read's picture, or its error's message as the picture's only word.
struct TOutcome {
  std::string Error;
  bmp::Image Image;
};
// On an error the picture stays default-constructed, so two failures with the same message compare
// as equal outcomes. Exceptions of other types are not caught.
TOutcome Outcome(const std::function<bmp::Image()>& load) {
  try {
    return {"", load()};
  } catch (const Exception& e) {
    return {e.Message(), {}};
  }
}

// Compares failures as well as pictures: a message on one side only shows up in the first check,
// and the name tells which case it was.
void ExpectSamePicture(const TOutcome& got, const TOutcome& want, const std::string& name) {
  EXPECT_EQ(got.Error, want.Error) << name;
  EXPECT_EQ(got.Image.Width, want.Image.Width) << name;
  EXPECT_EQ(got.Image.Height, want.Image.Height) << name;
  EXPECT_EQ(got.Image.Layout, want.Image.Layout) << name;
  EXPECT_TRUE(got.Image.Pixels == want.Image.Pixels) << name;
}

// The palette fills the table at 1 and 4 bits but stops at 128 entries for 8 bits. Above 8 bits
// there is none.
Bytes Big(int bits, int w, int h) {
  const TPixelLayout layout = bits <= 8 ? Layout(bits, Palette(1 << std::min(bits, 7))) : Layout(bits);
  return Encode(w, h, layout, FPicture(w, h, layout));
}

// Absolute runs of every index in turn: a coded body of about 4 KiB a row.
Bytes LongRle(int w, int h) {
  // Each row is a series of blocks of 250 indices behind a 2-byte code; 250 is even, so no pad
  // byte is needed. A width of 4000 gives 16 * 252 + 2 = 4034 bytes. Columns left over from a
  // multiple of 250 would stay unset. The modulus 6 keeps the indices inside kRlePalette.
  Bytes body;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x + 250 <= w; x += 250) {
      body.insert(body.end(), {0, 250});
      for (int i = 0; i < 250; ++i) body.push_back(std::uint8_t((x + i + y) % 6));
    }
    body.insert(body.end(), {0, 0});
  }
  return RleFile(8, w, h, body);
}

// Files well beyond the piece Read takes first, so that their rows come in
// many pieces, each with a row cut at its end: every picture and every
// error is Decode's for the same bytes.
TEST(BmpRead, GivesWhatDecodeGivesForTheSameBytes) {
  const Bytes rgb24 = Big(24, 613, 900);  // rows of 1840 bytes, 1.6 MB
  Bytes gap = Encode(100, 50, Layout(24), FPicture(100, 50, Layout(24)));
  gap.insert(gap.begin() + 54, std::size_t{3} << 20, std::uint8_t{0x5A});  // 3 MiB before the rows
  // The pixel offset has to move along with the inserted bytes, from 54 to 54 + 3 MiB, or the
  // filler would be decoded as rows.
  Wr32(gap, 10, Rd32(gap, 10) + (3u << 20));
  // Some pictures are drawn for 24 bits and then encoded with other masks. That loses colour but
  // does no harm, because the two ways of loading are compared with each other and not with the
  // drawing. The cut at 1000001 falls 827 bytes into a row.
  const struct {
    const char* Name;
    Bytes File;
  } cases[] = {
      {"1 bit", Big(1, 2400, 2000)},
      {"4 bits", Big(4, 1201, 1000)},
      {"8 bits", Big(8, 799, 1000)},
      {"16 bits", Big(16, 700, 800)},
      {"16 bits 5-6-5", Encode(700, 800, Masked(16, 0xF800, 0x07E0, 0x001F), FPicture(700, 800, Layout(24)))},
      {"24 bits", rgb24},
      {"24 bits, top row first", Patched(rgb24, 22, std::uint32_t(-900))},
      {"32 bits", Big(32, 500, 700)},
      {"32 bits, other masks", Encode(500, 700, Masked(32, 0x0000FF00, 0x00FF0000, 0xFF000000), FPicture(500, 700, Layout(24)))},
      {"a row longer than a piece", Big(24, 300001, 3)},
      {"cut inside a row", Cut(rgb24, 1000001)},
      {"cut at 512 KiB", Cut(rgb24, 524288)},
      {"cut one past 512 KiB", Cut(rgb24, 524289)},
      {"a gap before the rows", gap},
      {"rows past the end", Patched(rgb24, 10, 0xFFFFFFF0)},
      {"run-length coded", LongRle(4000, 600)},
      {"a colour table longer than the file", Patched(Big(8, 799, 1000), 46, 0x12341234)},
      {"smaller than a piece", SmallPal8()},
      {"empty", {}},
  };
  for (const auto& c : cases) {
    TMemoryFile file(c.File);
    // Both loads go through Outcome, so a case that fails in Decode must fail in Read with the
    // same message.
    ExpectSamePicture(Outcome([&] { return bmp::Read(std::ref(file)); }), Outcome([&] { return Decode(c.File); }),
                      c.Name);
  }
}

TEST(BmpRead, StopsWhereThePixelsEnd) {
  Bytes file = Big(24, 613, 900);
  const std::size_t pixelsEnd = file.size();
  // Appends 8 MiB of 0x77 behind the last row, which a reader that runs on to the end of the file
  // would take in full.
  file.resize(pixelsEnd + (std::size_t{8} << 20), 0x77);
  TMemoryFile reader(file);
  EXPECT_TRUE(bmp::Read(std::ref(reader)).Pixels == Decode(Cut(file, pixelsEnd)).Pixels);
  // Read may go past the pixels by part of a piece, but by less than 2 MiB, well short of the 8
  // MiB that follow.
  EXPECT_LT(reader.Taken, pixelsEnd + (std::size_t{2} << 20));
}

TEST(BmpRead, AFailedReadIsAReadError) {
  const Bytes file = Big(24, 613, 900);
  // With 0 the very first request fails, 100 breaks off near the headers, and 900000 lies among
  // the rows, so rows already decoded must not be returned as a picture.
  for (const std::size_t at : {std::size_t{0}, std::size_t{100}, std::size_t{900000}}) {
    TMemoryFile reader(file, at);
    EXPECT_EQ(Outcome([&] { return bmp::Read(std::ref(reader)); }).Error, SReadError) << at;
  }
}

// 24-bit rows go many pixels a step where the processor allows: every
// kernel it runs, every width, and rows starting at every alignment, so
// that each kernel's single pixels before and after its steps are met.
TEST(BmpRead, TwentyFourBitRowsWithEveryKernel) {
  for (const bgr24::TKernel kernel : bgr24::Kernels())
    for (int offset = 0; offset < 16; ++offset)
      for (int w = 0; w <= 100; ++w) {
        // Ends where the row ends, so that the sanitizers see a read past it.
        std::vector<std::uint8_t> bytes(std::size_t(offset + 3 * w));
        // Multiplies first and shifts afterwards, which scatters the byte values: index 0 gives
        // 0x00 and index 1 gives 0xBB. Neighbouring bytes mostly differ, so a swapped channel or a
        // shifted pixel is noticed.
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i * 2654435761u >> 13);
        const std::uint8_t* src = bytes.data() + offset;  // unaligned sources too
        // The words around the row are guards. Even at offset 15 two of them remain behind the
        // last pixel. Their top byte is 0x12, so a converted pixel, whose top byte is 0xFF, can
        // never be mistaken for one.
        Words out(std::size_t(w) + 16 + 1, 0x12345678);
        bgr24::ToPixels(kernel, src, out.data() + offset, w);
        // Counted over the whole row, each pixel being checked against the plain formula: bytes
        // 3x, 3x + 1 and 3x + 2 are blue, green and red.
        int wrong = 0;
        for (int x = 0; x < w; ++x)
          wrong += out[std::size_t(offset + x)] !=
                   (kOpaque | std::uint32_t(src[3 * x + 2]) << 16 | std::uint32_t(src[3 * x + 1]) << 8 | src[3 * x]);
        // A kernel may not write outside its w pixels, not even temporarily wide at the ends, so
        // the guards on both sides must be intact. At width 0 that means the whole buffer.
        const bool untouched = std::all_of(out.begin(), out.begin() + offset, [](auto p) { return p == 0x12345678; }) &&
                               std::all_of(out.begin() + offset + w, out.end(), [](auto p) { return p == 0x12345678; });
        ASSERT_TRUE(wrong == 0 && untouched) << "kernel " << int(kernel) << ", width " << w << ", offset " << offset;
      }
}

// A file that another program cuts short while it is read reads as the
// bytes it still had; past them rows read as 0, as for any short file.
TEST(BmpRead, AFileThatShrinksWhileReadReadsAsItsRemainingBytes) {
  const Bytes file = Big(24, 613, 900);
  // The process id keeps test processes that run at the same time from sharing the file.
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("vorlix-shrink-" + std::to_string(::getpid()) + ".bmp");
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the reader opens the path.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  constexpr std::size_t kLeft = 1000001;
  fileio::TFileReader reader(path.string(), SIZE_MAX, bmp::ExpectedLength);
  int calls = 0;
  const TOutcome got = Outcome([&] {
    return bmp::Read([&](std::uint8_t* buffer, std::size_t size) {
      // After the first piece, as a writer would, between two reads.
      if (calls++ == 1) std::filesystem::resize_file(path, kLeft);
      return reader.Read(buffer, size);
    });
  });
  // Removed before the assertion below, which would leave the function and the file behind it.
  std::filesystem::remove(path);
  // At least three calls show that reading went on after the file had shrunk; with fewer, the
  // comparison would prove little.
  ASSERT_GT(calls, 2);
  ExpectSamePicture(got, Outcome([&] { return Decode(Cut(file, kLeft)); }), "shrunk");
}

// ---------------------------------------------------------------- BMP Suite

std::filesystem::path SuiteDir() { return std::filesystem::path(VORLIX_SHARED_DIR) / "bmpsuite"; }

// A file missing from an existing suite directory throws and so fails the test. Only a missing
// directory leads to a skip.
Bytes ReadSuiteFile(const std::string& name) {
  std::ifstream in(SuiteDir() / name, std::ios::binary);
  if (!in) throw std::runtime_error("missing " + name);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// GTEST_SKIP returns from the function it stands in, so this belongs directly in a test body;
// inside a helper it would leave only the helper.
#define SKIP_WITHOUT_SUITE() \
  if (!std::filesystem::is_directory(SuiteDir())) GTEST_SKIP() << "no BMP Suite at " << SuiteDir()

// Size and bit count stay 0 for refused files, where they are not looked at.
struct TSuiteFile {
  const char* Name;
  const char* Refusal;  // nullptr: loads
  int W = 0, H = 0, Bits = 0;
};
// The defaults are the size most of the suite's pictures share; the exceptions in the table give
// their own.
TSuiteFile Loads(const char* name, int bits, int w = 127, int h = 64) { return {name, nullptr, w, h, bits}; }
TSuiteFile Refused(const char* name, const char* message) { return {name, message}; }

// Records the decision for each file, so a change in what the decoder accepts has to be made here
// too. Damage to the headers or an unsupported coding refuses a file, while broken run-length
// data, bad indices and missing rows still load.
const TSuiteFile kSuite[] = {
    Loads("g/pal1.bmp", 1), Loads("g/pal1bg.bmp", 1), Loads("g/pal1wb.bmp", 1),
    Loads("g/pal4.bmp", 4), Loads("g/pal4gs.bmp", 4), Loads("g/pal4rle.bmp", 4),
    Loads("g/pal8-0.bmp", 8), Loads("g/pal8.bmp", 8), Loads("g/pal8gs.bmp", 8),
    Loads("g/pal8nonsquare.bmp", 8, 127, 32), Loads("g/pal8os2.bmp", 8), Loads("g/pal8rle.bmp", 8),
    Loads("g/pal8topdown.bmp", 8), Loads("g/pal8v4.bmp", 8), Loads("g/pal8v5.bmp", 8),
    Loads("g/pal8w124.bmp", 8, 124, 61), Loads("g/pal8w125.bmp", 8, 125, 62), Loads("g/pal8w126.bmp", 8, 126, 63),
    Loads("g/rgb16-565.bmp", 16), Loads("g/rgb16-565pal.bmp", 16), Loads("g/rgb16.bmp", 16),
    Loads("g/rgb16bfdef.bmp", 16), Loads("g/rgb24.bmp", 24), Loads("g/rgb24pal.bmp", 24),
    Loads("g/rgb32.bmp", 32), Loads("g/rgb32bf.bmp", 32), Loads("g/rgb32bfdef.bmp", 32),

    Refused("q/pal1huffmsb.bmp", SInvalidBitmap), Loads("q/pal1p1.bmp", 1),
    Refused("q/pal2.bmp", SInvalidBitmap), Refused("q/pal2color.bmp", SInvalidBitmap),
    Loads("q/pal4rlecut.bmp", 4), Loads("q/pal4rletrns.bmp", 4), Loads("q/pal8offs.bmp", 8),
    Loads("q/pal8os2-hs.bmp", 8), Loads("q/pal8os2-sz.bmp", 8), Loads("q/pal8os2sp.bmp", 8),
    Loads("q/pal8os2v2-16.bmp", 8), Loads("q/pal8os2v2-40sz.bmp", 8), Loads("q/pal8os2v2-sz.bmp", 8),
    Loads("q/pal8os2v2.bmp", 8), Loads("q/pal8oversizepal.bmp", 8), Loads("q/pal8rlecut.bmp", 8),
    Loads("q/pal8rletrns.bmp", 8), Loads("q/rgb16-231.bmp", 16), Loads("q/rgb16-3103.bmp", 16),
    Loads("q/rgb16faketrns.bmp", 16), Refused("q/rgb24jpeg.bmp", SInvalidBitmap), Loads("q/rgb24largepal.bmp", 24),
    Loads("q/rgb24lprof.bmp", 24), Refused("q/rgb24png.bmp", SInvalidBitmap),
    Refused("q/rgb24rle24.bmp", SInvalidBitmap), Loads("q/rgb32-111110.bmp", 32), Loads("q/rgb32-7187.bmp", 32),
    Loads("q/rgb32-xbgr.bmp", 32), Loads("q/rgb32fakealpha.bmp", 32), Loads("q/rgb32h52.bmp", 32),
    Loads("q/rgba16-1924.bmp", 16), Loads("q/rgba16-4444.bmp", 16), Loads("q/rgba16-5551.bmp", 16),
    Loads("q/rgba32-1.bmp", 32), Loads("q/rgba32-1010102.bmp", 32), Loads("q/rgba32-2.bmp", 32),
    Loads("q/rgba32-61754.bmp", 32), Loads("q/rgba32-81284.bmp", 32), Loads("q/rgba32abf.bmp", 32),
    Loads("q/rgba32h56.bmp", 32), Refused("q/rgba64.bmp", SInvalidBitmap),

    Refused("b/badbitcount.bmp", SInvalidBitmap), Loads("b/badbitssize.bmp", 1), Loads("b/baddens1.bmp", 1),
    Loads("b/baddens2.bmp", 1), Loads("b/badfilesize.bmp", 1), Refused("b/badheadersize.bmp", SInvalidBitmap),
    Refused("b/badpalettesize.bmp", SReadError), Refused("b/badplanes.bmp", SInvalidBitmap),
    Loads("b/badrle.bmp", 8), Loads("b/badrle4.bmp", 4), Loads("b/badrle4bis.bmp", 4), Loads("b/badrle4ter.bmp", 4),
    Loads("b/badrlebis.bmp", 8), Loads("b/badrleter.bmp", 8), Refused("b/badwidth.bmp", SInvalidBitmap),
    Loads("b/pal8badindex.bmp", 8), Refused("b/reallybig.bmp", SOutOfResources), Loads("b/rgb16-880.bmp", 16),
    Refused("b/rletopdown.bmp", SInvalidBitmap), Loads("b/shortfile.bmp", 1),

    Refused("x/ba-bm.bmp", SInvalidBitmap),
};

class BmpSuite : public ::testing::TestWithParam<TSuiteFile> {};

// Loads with the file's size and bit count, and saves back to the same
// layout and pixels (as far as the layout holds them).
TEST_P(BmpSuite, LoadsOrIsRefusedAsDecided) {
  SKIP_WITHOUT_SUITE();
  const TSuiteFile& f = GetParam();
  const Bytes bytes = ReadSuiteFile(f.Name);
  if (f.Refusal) {
    EXPECT_EQ(DecodeError(bytes), f.Refusal);
    return;
  }
  const bmp::Image image = Decode(bytes);
  ASSERT_EQ(image.Width, f.W);
  ASSERT_EQ(image.Height, f.H);
  EXPECT_EQ(image.Layout.BitCount, f.Bits);
  // Above 8 bits the palette must be empty, even for files that carry a table as a hint, such as
  // rgb24pal.
  EXPECT_LE(image.Layout.Palette.size(), f.Bits <= 8 ? std::size_t{1} << f.Bits : 0u);
  EXPECT_EQ(image.Pixels.size(), std::size_t(f.W) * f.H);

  const bmp::Image again = Decode(bmp::Encode(image.Width, image.Height, image.Layout, image.Pixels.data(), image.Width));
  EXPECT_EQ(again.Layout, image.Layout);
  // Encoding puts each pixel through the layout, so the expected pixels are the loaded ones after
  // Quantize, not the loaded ones as they are.
  Words held;
  for (std::uint32_t p : image.Pixels) held.push_back(Quantize(image.Layout, p));
  EXPECT_EQ(again.Pixels, held);
}

INSTANTIATE_TEST_SUITE_P(Files, BmpSuite, ::testing::ValuesIn(kSuite), [](const auto& info) {
  std::string name = info.param.Name;
  // Test names allow only letters, digits and underscores: g/pal8-0.bmp becomes g_pal8_0_bmp. The
  // cast is needed because isalnum is undefined for negative char values.
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
});

struct TSame {
  const char* File;
  const char* Reference;
};
// Pairs that hold the same picture in different encodings, such as 32 bits against 24 or
// run-length coded against plain rows. The references are themselves decoded by the code under
// test, so a pair proves agreement, not correct colours.
const TSame kSameColours[] = {
    {"g/rgb24pal.bmp", "g/rgb24.bmp"},        {"g/rgb32.bmp", "g/rgb24.bmp"},
    {"g/rgb32bf.bmp", "g/rgb24.bmp"},         {"g/rgb32bfdef.bmp", "g/rgb24.bmp"},
    {"q/rgb24largepal.bmp", "g/rgb24.bmp"},   {"q/rgb32fakealpha.bmp", "g/rgb24.bmp"},
    {"q/rgb24lprof.bmp", "g/rgb24.bmp"},      {"q/rgb32-xbgr.bmp", "g/rgb24.bmp"},
    {"q/rgb32h52.bmp", "g/rgb24.bmp"},        {"g/pal8-0.bmp", "g/pal8.bmp"},
    {"q/pal8offs.bmp", "g/pal8.bmp"},         {"q/pal8oversizepal.bmp", "g/pal8.bmp"},
    {"q/pal8os2v2-40sz.bmp", "g/pal8.bmp"},   {"g/pal8os2.bmp", "g/pal8.bmp"},
    {"g/pal8topdown.bmp", "g/pal8.bmp"},      {"g/pal8v4.bmp", "g/pal8.bmp"},
    {"g/pal8v5.bmp", "g/pal8.bmp"},           {"q/pal8os2-hs.bmp", "g/pal8.bmp"},
    {"q/pal8os2-sz.bmp", "g/pal8.bmp"},       {"q/pal8os2sp.bmp", "g/pal8.bmp"},
    {"q/pal8os2v2.bmp", "g/pal8.bmp"},        {"q/pal8os2v2-sz.bmp", "g/pal8.bmp"},
    {"q/pal8os2v2-16.bmp", "g/pal8.bmp"},     {"g/pal8rle.bmp", "g/pal8.bmp"},
    {"g/pal4rle.bmp", "g/pal4.bmp"},          {"g/rgb16bfdef.bmp", "g/rgb16.bmp"},
    {"q/rgb16faketrns.bmp", "g/rgb16.bmp"},   {"q/rgba16-5551.bmp", "g/rgb16.bmp"},
    {"g/rgb16-565pal.bmp", "g/rgb16-565.bmp"}, {"g/pal1wb.bmp", "g/pal1.bmp"},
    {"b/badbitssize.bmp", "g/pal1.bmp"},      {"b/baddens1.bmp", "g/pal1.bmp"},
    {"b/baddens2.bmp", "g/pal1.bmp"},         {"b/badfilesize.bmp", "g/pal1.bmp"},
};

class BmpSuiteColours : public ::testing::TestWithParam<TSame> {};

TEST_P(BmpSuiteColours, MatchTheReferencePixelForPixel) {
  SKIP_WITHOUT_SUITE();
  // Only the pixels are compared, since the layouts of a pair may rightly differ.
  EXPECT_EQ(Decode(ReadSuiteFile(GetParam().File)).Pixels, Decode(ReadSuiteFile(GetParam().Reference)).Pixels);
}

INSTANTIATE_TEST_SUITE_P(Pairs, BmpSuiteColours, ::testing::ValuesIn(kSameColours), [](const auto& info) {
  // The name comes from the first file alone, so a file may appear only once in that column.
  std::string name = info.param.File;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
});

TEST(BmpSuiteFiles, ShortFileKeepsItsFirstRowsAndReadsZeroAfter) {
  SKIP_WITHOUT_SUITE();
  const bmp::Image shortFile = Decode(ReadSuiteFile("b/shortfile.bmp"));
  const bmp::Image full = Decode(ReadSuiteFile("g/pal1.bmp"));
  // Missing bytes read as index 0, so the colour to expect is the table's first entry, whatever it
  // is.
  const std::uint32_t zero = full.Layout.Palette[0];
  // Rows of 16 bytes from the bottom: 13 whole rows, then 3 bytes (24 pixels).
  int kept = 0, zeros = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 127; ++x) {
      // The file counts rows from the bottom and the picture from the top, so the rows that were
      // kept are the lowest ones.
      const int fileRow = 63 - y;
      const bool present = fileRow < 13 || (fileRow == 13 && x < 24);
      const std::size_t i = std::size_t(y) * 127 + x;
      if (present) {
        kept += shortFile.Pixels[i] == full.Pixels[i];
      } else {
        zeros += shortFile.Pixels[i] == zero;
      }
    }
  // 1675 pixels are present and the other 6453 are filled. Both totals must be exact, so one wrong
  // pixel in either part fails.
  EXPECT_EQ(kept, 13 * 127 + 24);
  EXPECT_EQ(zeros, 64 * 127 - (13 * 127 + 24));
}

TEST(BmpSuiteFiles, RleTransparentPixelsTakeEntryZero) {
  SKIP_WITHOUT_SUITE();
  for (const auto& [file, reference] : {std::pair{"q/pal8rletrns.bmp", "g/pal8.bmp"}, {"q/pal4rletrns.bmp", "g/pal4.bmp"}}) {
    const bmp::Image image = Decode(ReadSuiteFile(file));
    const bmp::Image ref = Decode(ReadSuiteFile(reference));
    int unset = 0;
    // A pixel may differ from the reference only if it was never written, and then it must be
    // entry 0. This relies on both pictures having the same size.
    for (std::size_t i = 0; i < image.Pixels.size(); ++i) {
      if (image.Pixels[i] == ref.Pixels[i]) continue;
      EXPECT_EQ(image.Pixels[i], image.Layout.Palette[0]) << file << " pixel " << i;
      ++unset;
    }
    // Without a single differing pixel the loop above would have checked nothing.
    EXPECT_GT(unset, 0) << file;
  }
}

// The table is cut to what the bit count can address, 256 for the oversized one, but a shorter
// table is not filled up: 252 entries stay 252 and one entry stays one.
TEST(BmpSuiteFiles, TablesKeepAtMostWhatTheBitCountAddresses) {
  SKIP_WITHOUT_SUITE();
  EXPECT_EQ(Decode(ReadSuiteFile("g/pal8.bmp")).Layout.Palette.size(), 252u);
  EXPECT_EQ(Decode(ReadSuiteFile("q/pal8oversizepal.bmp")).Layout.Palette.size(), 256u);
  EXPECT_EQ(Decode(ReadSuiteFile("q/pal8os2sp.bmp")).Layout.Palette.size(), 252u);
  EXPECT_EQ(Decode(ReadSuiteFile("q/pal1p1.bmp")).Layout.Palette.size(), 1u);
}

// 252 entries of four bytes reach well past byte 500. Unlike missing rows, which read as 0, a
// missing part of the table refuses the file.
TEST(BmpSuiteFiles, Pal8CutInsideItsTableIsAReadError) {
  SKIP_WITHOUT_SUITE();
  EXPECT_EQ(DecodeError(Cut(ReadSuiteFile("g/pal8.bmp"), 500)), SReadError);
}

}  // namespace
