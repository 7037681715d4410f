// Whole-file reads and safe whole-file replacement for picture files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fileio {

// Reads the whole file, or at most `limit` bytes of it. Throws EFOpenError
// (the name as given) when it cannot be opened for reading, a folder
// included, and EReadError when reading fails part way.
std::vector<std::uint8_t> ReadFile(const std::string& fileName, std::size_t limit);

// Writes `size` bytes as the file's new contents without ever leaving a
// half-written file in its place: writes a new file beside it, flushes it to
// disk and then renames it over the old one. Follows symbolic links to their
// target and keeps an existing file's permissions. Throws EFCreateError (the
// name as given) when the file cannot be created or is not writable, and
// EWriteError when writing fails; the old file is then untouched.
void ReplaceFile(const std::string& fileName, const std::uint8_t* data, std::size_t size);

}  // namespace fileio
