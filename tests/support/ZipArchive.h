// Writes zip archives for the tests of zipped inputs (and for benchmarks
// that need an archive too large to hold in memory).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// How the entries are written: Zip64 gives every entry its sizes in zip64
// fields, as an entry past 4 GiB has them (0xFFFFFFFF in the 32-bit fields
// of the local header and of the central directory, the true sizes in their
// zip64 extra fields), whatever its size.
enum class ZipFormat { Plain, Zip64 };

// Writes a zip archive holding these entries (name, content), in this order;
// false when the archive could not be written. Names are written as given,
// of any length the format holds.
bool WriteZip(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& entries,
              ZipFormat format = ZipFormat::Plain);

// Writes an archive of one entry whose content comes in pieces: `next` fills
// its argument with the next piece and returns false after the last one.
bool WriteZipInPieces(const std::filesystem::path& path, const std::string& name,
                      const std::function<bool(std::string&)>& next, ZipFormat format);

}  // namespace testsupport
