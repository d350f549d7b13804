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

// The same, each entry stored as it stands (no compression).
bool WriteStoredZip(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& entries);

// A file's bytes, and a file of bytes: the tests that damage an archive do
// so in its bytes.
std::string ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const std::string& bytes);
// Where the end record and each central record of an archive (without a
// stub) start in its bytes, in directory order; records empty when the end
// record does not lead to them.
struct ArchiveLayout {
    size_t endRecord = 0;
    std::vector<size_t> records;
};
ArchiveLayout LayoutOf(const std::string& bytes);
// Sets byte `at` of the name of entry `entry` (0 the first) to `value`, in
// its central record and its local header: a name the library cannot write
// (one holding a NUL).
void SetNameByte(std::string& bytes, size_t entry, size_t at, char value);

// An archive's bytes (of three entries or more, without a stub, the last
// one's name of five bytes or more) with its
// central directory damaged: cut inside its last record's name (the end
// record giving the size left), its last record's signature broken, its end
// record counting one entry fewer or one more, or a record added at its
// end that leads to the first entry's data, named as that entry is but for
// its first byte, "d"; or its last record giving a compressed size one byte
// larger, so that the entry's data runs into the directory (a deflated
// entry's stream still ends where it did).
enum class DirectoryDamage { CutInLastRecord, BrokenSignature, CountsFewer, CountsMore, Overlapping, RunsIntoDirectory };
std::string WithDamagedDirectory(const std::string& bytes, DirectoryDamage damage);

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
