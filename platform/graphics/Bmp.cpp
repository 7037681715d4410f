// BMP reading and writing.
//
// Reading goes in three steps: the file header, the info header with its
// masks and colour table (TInfo), then the pixel body. Every size and offset
// from the file is checked in 64 bits before use, and nothing is allocated
// from a file's numbers except the picture itself, which the picture limit
// bounds. The body may be shorter than its rows: missing bytes read as 0.
//
// Pixel start: the file header's offset when it lies at or after the end of
// the colour entries we read (a gap or an unused table before the pixels is
// skipped); an offset into the headers or the table is taken as unset and
// the pixels follow the declared table. An offset past the end of the file
// leaves every row missing, so the picture reads as all 0.
#include "Bmp.h"

#include "Bgr24Rows.h"
#include "SysUtils.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <utility>


namespace bmp {
namespace {

constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kCoreHeaderSize = 12;

constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiRle8 = 1;
constexpr std::uint32_t kBiRle4 = 2;
constexpr std::uint32_t kBiBitFields = 3;
constexpr std::uint32_t kBiAlphaBitFields = 6;

constexpr std::uint32_t kBlack = kOpaque;
// 3780 pixels per metre: 96 dots per inch, the usual screen resolution.
constexpr std::int32_t kPixelsPerMetre = 3780;

std::uint16_t Get16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
std::uint32_t Get32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
         (std::uint32_t(p[3]) << 24);
}
void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
  p[2] = std::uint8_t(v >> 16);
  p[3] = std::uint8_t(v >> 24);
}

// Saved 24-bit rows hold B, G, R per pixel. As little-endian 32-bit words,
// every 12 bytes hold four pixels with their channels in the order of a
// pixel word, so whole words are written instead of single bytes.
constexpr bool kLittleEndian = std::endian::native == std::endian::little;

void PixelsToBgr24(const std::uint32_t* src, std::uint8_t* dst, int w) {
  int x = 0;
  if constexpr (kLittleEndian) {
    for (; x + 4 <= w; x += 4, dst += 12) {
      const std::uint32_t p0 = src[x] & 0xFFFFFF, p1 = src[x + 1] & 0xFFFFFF, p2 = src[x + 2] & 0xFFFFFF,
                          p3 = src[x + 3];
      const std::uint32_t a = p0 | p1 << 24, b = p1 >> 8 | p2 << 16, c = p2 >> 16 | p3 << 8;
      std::memcpy(dst, &a, 4);
      std::memcpy(dst + 4, &b, 4);
      std::memcpy(dst + 8, &c, 4);
    }
  }
  for (; x < w; ++x, dst += 3) {
    dst[0] = std::uint8_t(src[x]);
    dst[1] = std::uint8_t(src[x] >> 8);
    dst[2] = std::uint8_t(src[x] >> 16);
  }
}

std::uint64_t RowBytes(std::uint64_t width, int bitCount) { return (width * std::uint64_t(bitCount) + 31) / 32 * 4; }

enum class THeaderKind { Core, Os2, Windows };

struct TInfo {
  std::int32_t Width = 0;
  std::int32_t Height = 0;  // rows, always positive
  bool TopDown = false;
  int BitCount = 0;
  std::uint32_t Compression = kBiRgb;
  bool HasMasks = false;
  std::uint32_t Masks[3] = {};
  std::vector<std::uint32_t> Palette;  // the entries we keep, at most 2^BitCount and 256
  std::uint64_t PixelStart = 0;        // may lie past the end of the file
  std::uint64_t DataEnd = 0;           // where the headers say the pixel data ends
};

bool ValidDepth(THeaderKind kind, int bitCount, std::uint32_t compression) {
  // OS/2 has no masks; it reuses 3 and 4 for Huffman 1D and RLE24, which we
  // do not read.
  if (kind == THeaderKind::Os2 && compression > kBiRle4) return false;
  switch (bitCount) {
    case 1: return compression == kBiRgb;
    case 4: return compression == kBiRgb || compression == kBiRle4;
    case 8: return compression == kBiRgb || compression == kBiRle8;
    case 16:
    case 32:
      return kind != THeaderKind::Core &&
             (compression == kBiRgb || compression == kBiBitFields || compression == kBiAlphaBitFields);
    case 24: return compression == kBiRgb;
    default: return false;
  }
}

// The headers or the table end before `Needed` bytes: a read error for a
// whole file, the length still to come for one read piece by piece.
struct TShortFile {
  std::uint64_t Needed;
};

TInfo ReadHeaders(const std::uint8_t* data, std::size_t size) {
  if (size < kFileHeaderSize) throw TShortFile{kFileHeaderSize};
  if (data[0] != 'B' || data[1] != 'M') throw EInvalidGraphic();
  const std::uint64_t offBits = Get32(data + 10);
  if (size < kFileHeaderSize + 4) throw TShortFile{kFileHeaderSize + 4};
  const std::uint32_t headerSize = Get32(data + kFileHeaderSize);

  THeaderKind kind;
  if (headerSize == kCoreHeaderSize) {
    kind = THeaderKind::Core;
  } else if (headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize == 108 || headerSize == 124) {
    kind = THeaderKind::Windows;
  } else if (headerSize >= 16 && headerSize <= 64) {
    kind = THeaderKind::Os2;  // 2.x header, cut anywhere after the bit count
  } else {
    throw EInvalidGraphic();
  }
  if (size - kFileHeaderSize < headerSize) throw TShortFile{kFileHeaderSize + std::uint64_t(headerSize)};
  const std::uint8_t* h = data + kFileHeaderSize;
  // A short OS/2 header leaves the fields it lacks at 0.
  auto field = [&](std::uint32_t at) { return at + 4 <= headerSize ? Get32(h + at) : 0u; };

  TInfo info;
  std::int64_t width, height;
  std::uint32_t planes, colorsUsed = 0;
  if (kind == THeaderKind::Core) {
    width = Get16(h + 4);
    height = Get16(h + 6);
    planes = Get16(h + 8);
    info.BitCount = Get16(h + 10);
  } else {
    width = std::int32_t(Get32(h + 4));
    height = std::int32_t(Get32(h + 8));
    planes = Get16(h + 12);
    info.BitCount = Get16(h + 14);
    info.Compression = field(16);
    colorsUsed = field(32);
  }
  if (planes != 1) throw EInvalidGraphic();
  if (!ValidDepth(kind, info.BitCount, info.Compression)) throw EInvalidGraphic();
  if (width <= 0 || height == 0) throw EInvalidGraphic();
  info.TopDown = height < 0;
  const bool rle = info.Compression == kBiRle8 || info.Compression == kBiRle4;
  if (rle && info.TopDown) throw EInvalidGraphic();
  height = height < 0 ? -height : height;

  std::uint64_t tableStart = kFileHeaderSize + std::uint64_t(headerSize);
  if (info.Compression == kBiBitFields || info.Compression == kBiAlphaBitFields) {
    const std::uint8_t* masks = h + kInfoHeaderSize;
    if (headerSize == kInfoHeaderSize) {
      // The masks follow a 40-byte header; the alpha one is skipped.
      const std::uint64_t maskBytes = info.Compression == kBiAlphaBitFields ? 16 : 12;
      if (size < tableStart + maskBytes) throw TShortFile{tableStart + maskBytes};
      masks = data + tableStart;
      tableStart += maskBytes;
    }
    // A 16-bit pixel has no bits above 16 for a mask to select.
    const std::uint32_t valueBits = info.BitCount == 16 ? 0xFFFFu : 0xFFFFFFFFu;
    info.HasMasks = true;
    for (int i = 0; i < 3; ++i) info.Masks[i] = Get32(masks + 4 * i) & valueBits;
  }

  const std::uint64_t entrySize = kind == THeaderKind::Core ? 3 : 4;
  std::uint64_t usedEnd = tableStart;  // end of the colour entries we read
  std::uint64_t tableEnd = tableStart;
  if (info.BitCount <= 8) {
    const std::uint64_t maxEntries = std::uint64_t{1} << info.BitCount;
    std::uint64_t declared = colorsUsed == 0 ? maxEntries : colorsUsed;
    if (kind == THeaderKind::Core && offBits > tableStart) {
      // The core header has no count; a shorter table shows in the offset.
      const std::uint64_t byOffset = (offBits - tableStart) / entrySize;
      if (byOffset >= 1 && byOffset < maxEntries) declared = byOffset;
    }
    if (size < tableStart || (size - tableStart) / entrySize < declared)
      throw TShortFile{tableStart + declared * entrySize};
    const std::uint64_t kept = std::min<std::uint64_t>(declared, maxEntries);
    info.Palette.resize(kept);
    for (std::uint64_t i = 0; i < kept; ++i) {
      const std::uint8_t* e = data + tableStart + i * entrySize;
      info.Palette[i] = kOpaque | (std::uint32_t(e[2]) << 16) | (std::uint32_t(e[1]) << 8) | e[0];
    }
    usedEnd = tableStart + kept * entrySize;
    tableEnd = tableStart + declared * entrySize;
  } else {
    tableEnd = tableStart + std::uint64_t(colorsUsed) * entrySize;  // unused, only skipped
  }
  info.PixelStart = offBits >= usedEnd ? offBits : tableEnd;
  if (rle) {
    // A coded body has no length of its own; the headers give two.
    const std::uint64_t fileSize = Get32(data + 2);
    info.DataEnd = std::max(info.PixelStart + field(20), fileSize);
  } else {
    info.DataEnd = info.PixelStart + RowBytes(std::uint64_t(width), info.BitCount) * std::uint64_t(height);
  }

  if (!PictureSizeAllowed(width, height)) throw EOutOfResources();
  info.Width = std::int32_t(width);
  info.Height = std::int32_t(height);
  return info;
}

// Marks a pixel whose index lies beyond the colour table until the table
// gets an entry for it; no table entry has this value (they are opaque).
constexpr std::uint32_t kBeyondTable = 0;

// Palette lookup for every byte value.
std::array<std::uint32_t, 256> IndexColors(const std::vector<std::uint32_t>& palette) {
  std::array<std::uint32_t, 256> lut;
  lut.fill(kBeyondTable);
  std::copy(palette.begin(), palette.end(), lut.begin());
  return lut;
}

// Indices beyond a short table read as black. So that saving writes them
// back as black, black joins the table when it is not there yet; the table
// always has room, being shorter than its indices.
void ResolveBeyondTable(TPixelWords& pixels, std::vector<std::uint32_t>& palette) {
  bool found = false;
  for (std::uint32_t& p : pixels)
    if (p == kBeyondTable) {
      p = kBlack;
      found = true;
    }
  if (found && std::find(palette.begin(), palette.end(), kBlack) == palette.end()) palette.push_back(kBlack);
}

// One colour channel of a masked pixel to 8 bits, as TChannel::Expand does,
// but through a table or a shift wherever the channel allows.
class TChannelReader {
public:
  explicit TChannelReader(std::uint32_t mask) : FMask(mask), FChannel(mask) {
    if (mask == 0) return;
    FShift = std::countr_zero(mask);
    const std::uint32_t max = mask >> FShift;
    if (max == 0xFF) {
      FKind = TKind::Byte;
    } else if (max <= 0xFFFF) {
      FKind = TKind::Table;
      FTable.resize(std::size_t(max) + 1);
      for (std::uint32_t v = 0; v <= max; ++v) FTable[v] = FChannel.Expand(v << FShift);
    } else {
      FKind = TKind::Divide;
    }
  }
  std::uint32_t operator()(std::uint32_t packed) const {
    switch (FKind) {
      case TKind::Byte: return (packed & FMask) >> FShift;
      case TKind::Table: return FTable[(packed & FMask) >> FShift];
      case TKind::Divide: return FChannel.Expand(packed);
      default: return 0;
    }
  }

private:
  enum class TKind { Zero, Byte, Table, Divide };
  std::uint32_t FMask = 0;
  int FShift = 0;
  TKind FKind = TKind::Zero;
  std::vector<std::uint8_t> FTable;
  TChannel FChannel;
};

// Fills `size` bytes but at the file's end; how many it got.
std::size_t ReadFull(const TReadSome& read, std::uint8_t* buffer, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const std::size_t n = read(buffer + got, size - got);
    if (n == 0) break;
    got += n;
  }
  return got;
}

// What a file is read in: a piece small enough to stay in the processor's
// caches while its rows are converted.
constexpr std::size_t kPieceBytes = std::size_t{512} << 10;

// A file's bytes, asked for at offsets that never go back: all of it in
// memory, or its first piece with the rest still to read. Reading on keeps
// only what lies from the asked offset on.
class TBody {
public:
  TBody(const std::uint8_t* data, std::size_t size) : FData(data), FSize(size) {}
  TBody(std::vector<std::uint8_t> head, const TReadSome& more)
      : FData(head.data()), FSize(head.size()), FBuffer(std::move(head)), FMore(&more) {}

  // The `length` bytes at `start`; where the file ends, they read as 0.
  const std::uint8_t* At(std::uint64_t start, std::size_t length) {
    while (!Holds(start, length) && FMore != nullptr) ReadOn(start, length);
    if (Holds(start, length)) return FData + (start - FOffset);
    FPadded.assign(length, 0);
    if (start >= FOffset && start - FOffset < FSize)
      std::memcpy(FPadded.data(), FData + (start - FOffset), FSize - std::size_t(start - FOffset));
    return FPadded.data();
  }

private:
  bool Holds(std::uint64_t start, std::size_t length) const {
    return start >= FOffset && start - FOffset <= FSize && FSize - (start - FOffset) >= length;
  }

  void ReadOn(std::uint64_t start, std::size_t length) {
    const std::uint64_t end = FOffset + FSize;
    if (start < end) {
      const std::size_t keep = std::size_t(end - start);
      std::memmove(FBuffer.data(), FData + (start - FOffset), keep);
      FSize = keep;
    } else {
      // A gap before the pixels is read and dropped.
      for (std::uint64_t gap = start - end; gap > 0;) {
        const std::size_t want = std::size_t(std::min<std::uint64_t>(gap, FBuffer.size()));
        const std::size_t got = ReadFull(*FMore, FBuffer.data(), want);
        gap -= got;
        if (got < want) {
          FMore = nullptr;
          break;
        }
      }
      FSize = 0;
    }
    FOffset = start;
    if (FBuffer.size() < length) FBuffer.resize(length);  // a row longer than a piece
    FData = FBuffer.data();
    if (FMore == nullptr) return;
    const std::size_t want = FBuffer.size() - FSize;
    const std::size_t got = ReadFull(*FMore, FBuffer.data() + FSize, want);
    FSize += got;
    if (got < want) FMore = nullptr;
  }

  const std::uint8_t* FData;  // the bytes from FOffset on
  std::size_t FSize;
  std::uint64_t FOffset = 0;
  std::vector<std::uint8_t> FBuffer;
  const TReadSome* FMore = nullptr;  // null once the end is known
  std::vector<std::uint8_t> FPadded;
};

// Calls convert(rowBytes, topRowFirstDestination) for every file row.
template <class Convert>
void ForEachRow(const TInfo& info, TBody& body, std::uint32_t* pixels, Convert convert) {
  const std::uint64_t rowBytes = RowBytes(std::uint64_t(info.Width), info.BitCount);
  for (std::int64_t r = 0; r < info.Height; ++r) {
    const std::int64_t y = info.TopDown ? r : info.Height - 1 - r;
    convert(body.At(info.PixelStart + std::uint64_t(r) * rowBytes, std::size_t(rowBytes)), pixels + y * info.Width);
  }
}

void DecodeRows(const TInfo& info, TBody& body, std::uint32_t* pixels) {
  const int w = info.Width;
  switch (info.BitCount) {
    case 1: {
      const auto lut = IndexColors(info.Palette);
      ForEachRow(info, body, pixels, [&](const std::uint8_t* src, std::uint32_t* dst) {
        for (int x = 0; x < w; ++x) dst[x] = lut[(src[x >> 3] >> (7 - (x & 7))) & 1];
      });
      break;
    }
    case 4: {
      const auto lut = IndexColors(info.Palette);
      ForEachRow(info, body, pixels, [&](const std::uint8_t* src, std::uint32_t* dst) {
        for (int x = 0; x < w; ++x) dst[x] = lut[(x & 1) ? src[x >> 1] & 0x0F : src[x >> 1] >> 4];
      });
      break;
    }
    case 8: {
      const auto lut = IndexColors(info.Palette);
      ForEachRow(info, body, pixels, [&](const std::uint8_t* src, std::uint32_t* dst) {
        for (int x = 0; x < w; ++x) dst[x] = lut[src[x]];
      });
      break;
    }
    case 24:
      ForEachRow(info, body, pixels,
                 [&](const std::uint8_t* src, std::uint32_t* dst) { bgr24::ToPixels(src, dst, w); });
      break;
    default: {  // 16 and 32
      TPixelLayout layout;
      layout.BitCount = info.BitCount;
      layout.BitFields = info.HasMasks;
      layout.RedMask = info.Masks[0];
      layout.GreenMask = info.Masks[1];
      layout.BlueMask = info.Masks[2];
      const TChannelMasks m = EffectiveMasks(layout);
      if (info.BitCount == 32 && m.Red == 0x00FF0000 && m.Green == 0x0000FF00 && m.Blue == 0x000000FF) {
        ForEachRow(info, body, pixels, [&](const std::uint8_t* src, std::uint32_t* dst) {
          if constexpr (kLittleEndian) {
            std::memcpy(dst, src, std::size_t(w) * 4);
            for (int x = 0; x < w; ++x) dst[x] |= kOpaque;
          } else {
            for (int x = 0; x < w; ++x, src += 4)
              dst[x] = kOpaque | (std::uint32_t(src[2]) << 16) | (std::uint32_t(src[1]) << 8) | src[0];
          }
        });
        break;
      }
      const TChannelReader red(m.Red), green(m.Green), blue(m.Blue);
      auto unpack = [&](std::uint32_t v) { return kOpaque | (red(v) << 16) | (green(v) << 8) | blue(v); };
      if (info.BitCount == 16) {
        ForEachRow(info, body, pixels, [&](const std::uint8_t* src, std::uint32_t* dst) {
          for (int x = 0; x < w; ++x, src += 2) dst[x] = unpack(Get16(src));
        });
      } else {
        ForEachRow(info, body, pixels, [&](const std::uint8_t* src, std::uint32_t* dst) {
          for (int x = 0; x < w; ++x, src += 4) dst[x] = unpack(Get32(src));
        });
      }
      break;
    }
  }
}

// Run-length coded body, bottom row first. Every write is clipped to the
// picture; pixels that no run sets keep their fill (palette entry 0).
void DecodeRle(const TInfo& info, const std::uint8_t* data, std::size_t size, std::uint32_t* pixels) {
  const auto lut = IndexColors(info.Palette);
  const bool four = info.Compression == kBiRle4;
  const std::int64_t w = info.Width, h = info.Height;
  std::uint64_t pos = std::min<std::uint64_t>(info.PixelStart, size);
  std::int64_t x = 0, y = 0;  // y counts up from the bottom row
  auto put = [&](std::int64_t at, std::uint8_t index) { pixels[(h - 1 - y) * w + at] = lut[index]; };

  while (y < h && size - pos >= 2) {
    const std::uint8_t count = data[pos], value = data[pos + 1];
    pos += 2;
    if (count > 0) {
      const std::int64_t end = std::min(x + count, w);
      for (std::int64_t i = x; i < end; ++i) put(i, four ? ((i - x) & 1 ? value & 0x0F : value >> 4) : value);
      x = std::min(x + count, w);
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++y;
    } else if (value == 1) {  // end of bitmap
      break;
    } else if (value == 2) {  // delta
      if (size - pos < 2) break;
      x = std::min<std::int64_t>(x + data[pos], w);
      y += data[pos + 1];
      pos += 2;
    } else {  // absolute run of `value` pixels, padded to a 16-bit boundary
      const std::uint64_t bytes = four ? (value + 1) / 2 : value;
      const std::uint64_t avail = std::min<std::uint64_t>(bytes, size - pos);
      const std::int64_t n = four ? std::min<std::int64_t>(value, std::int64_t(avail) * 2) : std::int64_t(avail);
      const std::int64_t end = std::min(x + n, w);
      const std::uint8_t* src = data + pos;
      for (std::int64_t i = x; i < end; ++i) {
        const std::int64_t k = i - x;
        put(i, four ? (k & 1 ? src[k >> 1] & 0x0F : src[k >> 1] >> 4) : src[k]);
      }
      x = std::min(x + std::int64_t(value), w);
      if (avail < bytes) break;
      pos += bytes + (bytes & 1);
      pos = std::min<std::uint64_t>(pos, size);
    }
  }
}

// Nearest palette index of pixel words, remembered in a small direct-mapped
// cache so that a picture costs one table search per distinct colour.
class TPaletteIndexer {
public:
  explicit TPaletteIndexer(const std::vector<std::uint32_t>& palette) : FPalette(palette) { FKeys.fill(0); }
  std::uint8_t operator()(std::uint32_t pixel) {
    const std::uint32_t key = pixel | kOpaque;  // never 0, the empty slot
    const std::size_t slot = (((key & 0xFFFFFFu) * 2654435761u) >> 20) & (kSlots - 1);
    if (FKeys[slot] != key) {
      FKeys[slot] = key;
      FIndex[slot] = std::uint8_t(NearestPaletteIndex(FPalette, key));
    }
    return FIndex[slot];
  }

private:
  static constexpr std::size_t kSlots = 4096;
  const std::vector<std::uint32_t>& FPalette;
  std::array<std::uint32_t, kSlots> FKeys;
  std::array<std::uint8_t, kSlots> FIndex{};
};

// True when each mask is one run of bits and no two share a bit: then every
// pixel packs channel by channel into a value that reads back as it.
bool SeparateMasks(const TChannelMasks& m) {
  auto oneRun = [](std::uint32_t mask) {
    const std::uint32_t v = mask == 0 ? 0 : mask >> std::countr_zero(mask);
    return (v & (v + 1)) == 0;
  };
  return oneRun(m.Red) && oneRun(m.Green) && oneRun(m.Blue) && (m.Red & m.Green) == 0 && (m.Red & m.Blue) == 0 &&
         (m.Green & m.Blue) == 0;
}

// 16-bit masks that share bits or have gaps: a colour packed channel by
// channel can read back as another, so each colour is written as one of the
// 65536 values that reads back as it.
class TPackedFinder {
public:
  explicit TPackedFinder(const TChannelMasks& m) {
    const TChannel r(m.Red), g(m.Green), b(m.Blue);
    FValues.reserve(0x10000);
    for (std::uint32_t v = 0; v <= 0xFFFF; ++v)
      FValues.push_back(
          {kOpaque | std::uint32_t{r.Expand(v)} << 16 | std::uint32_t{g.Expand(v)} << 8 | b.Expand(v), v});
    std::sort(FValues.begin(), FValues.end());
  }
  // False when no value reads back as the colour.
  bool Find(std::uint32_t pixel, std::uint32_t& packed) const {
    const auto it = std::lower_bound(FValues.begin(), FValues.end(), std::pair{pixel | kOpaque, 0u});
    if (it == FValues.end() || it->first != (pixel | kOpaque)) return false;
    packed = it->second;
    return true;
  }

private:
  std::vector<std::pair<std::uint32_t, std::uint32_t>> FValues;  // (colour read, value), by colour
};

// The colour table that a layout of `bitCount` bits writes.
std::vector<std::uint32_t> TableFor(const TPixelLayout& layout, int bitCount) {
  const std::size_t maxEntries = std::size_t{1} << bitCount;
  if (layout.Palette.empty()) {
    // A picture without a table gets an even grey ramp.
    std::vector<std::uint32_t> grey(maxEntries);
    for (std::size_t i = 0; i < maxEntries; ++i) {
      const std::uint32_t v = std::uint32_t(i * 255 / (maxEntries - 1));
      grey[i] = kOpaque | (v << 16) | (v << 8) | v;
    }
    return grey;
  }
  const std::size_t n = std::min(layout.Palette.size(), maxEntries);
  return {layout.Palette.begin(), layout.Palette.begin() + std::ptrdiff_t(n)};
}

bool Coded(const TInfo& info) { return info.Compression == kBiRle8 || info.Compression == kBiRle4; }

// The picture from its headers and body. A coded body is whole in memory
// (`data`, `size`); rows come from `body`.
Image Assemble(TInfo& info, const std::uint8_t* data, std::size_t size, TBody& body) {
  Image image;
  const std::size_t count = std::size_t(info.Width) * std::size_t(info.Height);
  const bool rle = Coded(info);
  try {
    if (rle)
      image.Pixels.assign(count, IndexColors(info.Palette)[0]);
    else
      image.Pixels.resize(count);  // unset words: every row is written below
  } catch (const std::bad_alloc&) {
    throw EOutOfResources();
  }
  if (rle)
    DecodeRle(info, data, size, image.Pixels.data());
  else
    DecodeRows(info, body, image.Pixels.data());
  if (info.BitCount <= 8 && info.Palette.size() < (std::size_t{1} << info.BitCount))
    ResolveBeyondTable(image.Pixels, info.Palette);

  image.Width = info.Width;
  image.Height = info.Height;
  image.Layout.BitCount = info.BitCount;
  if (info.HasMasks) {
    image.Layout.BitFields = true;
    image.Layout.RedMask = info.Masks[0];
    image.Layout.GreenMask = info.Masks[1];
    image.Layout.BlueMask = info.Masks[2];
  }
  image.Layout.Palette = std::move(info.Palette);
  return image;
}

// Appends the rest of the file.
void ReadRest(const TReadSome& read, std::vector<std::uint8_t>& bytes) {
  for (;;) {
    const std::size_t at = bytes.size(), want = std::max(at, kPieceBytes);
    bytes.resize(at + want);
    const std::size_t got = ReadFull(read, bytes.data() + at, want);
    bytes.resize(at + got);
    if (got < want) return;
  }
}

}  // namespace

Image Decode(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return {};
  TInfo info;
  try {
    info = ReadHeaders(data, size);
  } catch (const TShortFile&) {
    throw EReadError();
  }
  TBody body(data, size);
  return Assemble(info, data, size, body);
}

Image Read(const TReadSome& read) {
  std::vector<std::uint8_t> head(kPieceBytes);
  head.resize(ReadFull(read, head.data(), head.size()));
  if (head.size() < kPieceBytes) return Decode(head.data(), head.size());  // the whole file
  TInfo info;
  bool rows = false;
  try {
    info = ReadHeaders(head.data(), head.size());
    rows = !Coded(info);
  } catch (const TShortFile&) {
    // A colour table longer than the first piece.
  }
  // A coded body has no rows to read one by one.
  if (!rows) {
    ReadRest(read, head);
    return Decode(head.data(), head.size());
  }
  TBody body(std::move(head), read);
  return Assemble(info, nullptr, 0, body);
}

std::uint64_t ExpectedLength(const std::uint8_t* data, std::size_t size) {
  try {
    return ReadHeaders(data, size).DataEnd;
  } catch (const TShortFile& s) {
    return s.Needed;
  } catch (const Exception&) {
    return size;  // no picture: nothing more to read
  }
}

std::vector<std::uint8_t> Encode(std::int32_t width, std::int32_t height, const TPixelLayout& layout,
                                 const std::uint32_t* pixels, std::ptrdiff_t stride) {
  if (width <= 0 || height <= 0 || pixels == nullptr) return {};
  int bitCount = layout.BitCount;
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 32) bitCount = 24;
  TChannelMasks masks = EffectiveMasks(layout);
  const bool separate = SeparateMasks(masks);
  // 32 bits hold every colour in the standard masks, so masks that cannot
  // be packed channel by channel are written as those.
  if (bitCount == 32 && !separate) masks = {0x00FF0000, 0x0000FF00, 0x000000FF};
  const bool bitFields = (bitCount == 16 || (bitCount == 32 && separate)) && layout.BitFields;
  const std::vector<std::uint32_t> table = bitCount <= 8 ? TableFor(layout, bitCount) : std::vector<std::uint32_t>{};

  const std::uint64_t rowBytes = RowBytes(std::uint64_t(width), bitCount);
  const std::uint64_t imageBytes = rowBytes * std::uint64_t(height);
  const std::uint64_t offBits = kFileHeaderSize + kInfoHeaderSize + (bitFields ? 12 : 0) + table.size() * 4;
  const std::uint64_t total = offBits + imageBytes;
  if (total > std::numeric_limits<std::uint32_t>::max()) throw EOutOfResources();

  std::vector<std::uint8_t> out;
  try {
    out.assign(std::size_t(total), 0);  // zeros also fill the row padding
  } catch (const std::bad_alloc&) {
    throw EOutOfResources();
  }
  std::uint8_t* p = out.data();
  p[0] = 'B';
  p[1] = 'M';
  Put32(p + 2, std::uint32_t(total));
  Put16(p + 6, 0);
  Put16(p + 8, 0);
  Put32(p + 10, std::uint32_t(offBits));
  std::uint8_t* h = p + kFileHeaderSize;
  Put32(h + 0, kInfoHeaderSize);
  Put32(h + 4, std::uint32_t(width));
  Put32(h + 8, std::uint32_t(height));
  Put16(h + 12, 1);
  Put16(h + 14, std::uint32_t(bitCount));
  Put32(h + 16, bitFields ? kBiBitFields : kBiRgb);
  Put32(h + 20, std::uint32_t(imageBytes));
  Put32(h + 24, kPixelsPerMetre);
  Put32(h + 28, kPixelsPerMetre);
  Put32(h + 32, std::uint32_t(table.size()));
  Put32(h + 36, 0);
  std::uint8_t* q = h + kInfoHeaderSize;
  if (bitFields) {
    Put32(q + 0, masks.Red);
    Put32(q + 4, masks.Green);
    Put32(q + 8, masks.Blue);
    q += 12;
  }
  for (std::uint32_t c : table) {
    q[0] = std::uint8_t(c);
    q[1] = std::uint8_t(c >> 8);
    q[2] = std::uint8_t(c >> 16);
    q += 4;
  }

  std::uint8_t* rows = p + offBits;
  auto sourceRow = [&](std::int64_t fileRow) { return pixels + (height - 1 - fileRow) * stride; };
  const int w = width;
  if (bitCount <= 8) {
    TPaletteIndexer index(table);
    const int perByte = 8 / bitCount;
    for (std::int64_t r = 0; r < height; ++r) {
      const std::uint32_t* src = sourceRow(r);
      std::uint8_t* dst = rows + r * std::int64_t(rowBytes);
      if (bitCount == 8) {
        for (int x = 0; x < w; ++x) dst[x] = index(src[x]);
        continue;
      }
      for (int x = 0; x < w; ++x) {
        const int shift = 8 - bitCount * (x % perByte + 1);
        dst[x / perByte] |= std::uint8_t(index(src[x]) << shift);
      }
    }
  } else if (bitCount == 24) {
    for (std::int64_t r = 0; r < height; ++r) PixelsToBgr24(sourceRow(r), rows + r * std::int64_t(rowBytes), w);
  } else if (bitCount == 32 && !bitFields) {
    for (std::int64_t r = 0; r < height; ++r) {
      const std::uint32_t* src = sourceRow(r);
      std::uint8_t* dst = rows + r * std::int64_t(rowBytes);
      for (int x = 0; x < w; ++x, dst += 4) {
        dst[0] = std::uint8_t(src[x]);
        dst[1] = std::uint8_t(src[x] >> 8);
        dst[2] = std::uint8_t(src[x] >> 16);
      }
    }
  } else {
    std::array<std::uint32_t, 256> red, green, blue;
    const TChannel rc(masks.Red), gc(masks.Green), bc(masks.Blue);
    for (int v = 0; v < 256; ++v) {
      red[v] = rc.Reduce(std::uint8_t(v));
      green[v] = gc.Reduce(std::uint8_t(v));
      blue[v] = bc.Reduce(std::uint8_t(v));
    }
    std::optional<TPackedFinder> finder;
    if (!separate) finder.emplace(masks);
    for (std::int64_t r = 0; r < height; ++r) {
      const std::uint32_t* src = sourceRow(r);
      std::uint8_t* dst = rows + r * std::int64_t(rowBytes);
      for (int x = 0; x < w; ++x) {
        const std::uint32_t c = src[x];
        std::uint32_t packed = 0;
        if (!finder || !finder->Find(c, packed))
          packed = red[(c >> 16) & 0xFF] | green[(c >> 8) & 0xFF] | blue[c & 0xFF];
        if (bitCount == 16) {
          Put16(dst, packed);
          dst += 2;
        } else {
          Put32(dst, packed);
          dst += 4;
        }
      }
    }
  }
  return out;
}

}  // namespace bmp
