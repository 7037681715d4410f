// Whole-file reads and safe whole-file replacement for picture files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fileio {

// How long a file should be, judged from its first bytes.
using TExpectedLength = std::uint64_t (*)(const std::uint8_t* data, std::size_t size);

// A file read front to back, at most `limit` bytes of it. What is not a
// regular file (a pipe, a device) is read at once and without ever waiting
// for data: piece by piece, as far as `expectedLength` says, and only what
// is there; when it gives no bytes at all it counts as a file that cannot
// be opened.
class TFileReader {
public:
  // Throws EFOpenError (the name as given) when the file cannot be opened
  // for reading, a folder included.
  TFileReader(const std::string& fileName, std::size_t limit, TExpectedLength expectedLength);
  ~TFileReader();
  TFileReader(const TFileReader&) = delete;
  TFileReader& operator=(const TFileReader&) = delete;

  // Puts the next bytes into `data`, `size` of them but at the end of the
  // file or of the limit; 0 there. Throws EReadError when reading fails.
  std::size_t Read(std::uint8_t* data, std::size_t size);

private:
  int FFd = -1;
  std::size_t FLeft;  // what the limit still allows
  // All of what is not a regular file, and how much of it was given.
  std::vector<std::uint8_t> FHeld;
  std::size_t FGiven = 0;
};

// Writes `size` bytes as the file's new contents without ever leaving a
// half-written file in its place: writes a new file beside it, flushes it to
// disk and then renames it over the old one. Follows symbolic links to their
// target and keeps an existing file's permissions. Where replacing would
// lose something of the old file (the folder takes no new file or rename
// from this user, a second hard link, an owner that cannot be given back)
// it empties the old file and writes into it instead. Throws EFCreateError
// (the name as given) when the file cannot be created or is not writable,
// and EWriteError when writing fails: the old file is then untouched, or,
// written in place, holds what was written.
void ReplaceFile(const std::string& fileName, const std::uint8_t* data, std::size_t size);

}  // namespace fileio
