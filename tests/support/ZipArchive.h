// Writes zip archives for the tests of zipped inputs (and for benchmarks
// that need an archive too large to hold in memory).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ifc/core/io/ZipEntry.h"

namespace testsupport {

// How the entries are written: Zip64 gives every entry its sizes in zip64
// fields, as an entry past 4 GiB has them (0xFFFFFFFF in the 32-bit fields
// of the local header and of the central directory, the true sizes in their
// zip64 extra fields), whatever its size; Zip64Offset gives it the offset
// of its local header so, as an entry past 4 GiB into the archive has it
// (0xFFFFFFFF in its central record, the offset in its zip64 extra field);
// Zip64All gives it both. Zip64EndRecord leaves the entries as they are and
// gives the archive's end in a zip64 end record and its locator, as an
// archive of more than 65,535 entries has it (0xFFFF and 0xFFFFFFFF in the
// fields of the end record); behind a stub, the locator counts from the
// archive's start, as every other offset does.
enum class ZipFormat { Plain, Zip64, Zip64Offset, Zip64All, Zip64EndRecord };

// Writes a zip archive holding these entries (name, content), in this order;
// false when the archive could not be written. Names are written as given,
// of any length the format holds. The stub's bytes stand before the archive
// in its file, as a self-extracting program's do: the archive's offsets
// count from its own start.
bool WriteZip(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& entries,
              ZipFormat format = ZipFormat::Plain, const std::string& stub = std::string());

// Writes an archive of one entry whose content comes in pieces: `next` fills
// its argument with the next piece and returns false after the last one.
bool WriteZipInPieces(const std::filesystem::path& path, const std::string& name,
                      const std::function<bool(std::string&)>& next, ZipFormat format);

// A stand-in of the zip library's answers about the current entry's record,
// installed for its life: it asks the library and counts the calls. With
// applyZip64 set the answers hold the values of the zip64 extra field, as
// the releases of the library give them that apply it: each size whose
// 32-bit field holds 0xFFFFFFFF has the field's value, in the record's order.
class ScriptedZipRecords : public FileStream::ZipRecordSource {
public:
    ScriptedZipRecords();
    ~ScriptedZipRecords() override;
    ScriptedZipRecords(const ScriptedZipRecords&) = delete;
    ScriptedZipRecords& operator=(const ScriptedZipRecords&) = delete;

    int CurrentFileInfo(void* archive, unz_file_info64_s* info, char* name, unsigned long nameSize) override;
    bool applyZip64 = false;
    int calls = 0;
    int sizesApplied = 0;  // sizes given their zip64 value

private:
    FileStream::ZipRecordSource* previous;
};

}  // namespace testsupport
