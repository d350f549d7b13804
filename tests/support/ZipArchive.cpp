/*
 * Writes zip archives through minizip and then edits their bytes, giving them zip64 fields, a
 * leading stub or damage that the library would not write itself. The writers all pass through
 * WriteArchive, which closes the archive before RewriteArchive loads it whole, changes it and
 * writes it back. LayoutOf finds the central records that the damaging and renaming functions then
 * overwrite at fixed offsets. Apart from these, ScriptedZipRecords registers itself with
 * FileStream for its lifetime and answers entry queries from minizip, resolving zip64 sizes on
 * request.
 */
#include "tests/support/ZipArchive.h"

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>

namespace testsupport {

namespace {

// Reads a little-endian number from its highest byte down: bytes 34 12 with count 2 give 0x1234.
// The cast keeps bytes above 0x7F from being sign-extended into the value. The range at + count
// must lie within the string.
uint64_t Get(const std::string& bytes, size_t at, size_t count) {
    uint64_t value = 0;
    for (size_t i = count; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// Overwrites in place and never lengthens the string. Bits that do not fit are dropped: 0x12345
// put into 2 bytes leaves 45 23.
void Put(std::string& bytes, size_t at, uint64_t value, size_t count) {
    for (size_t i = 0; i < count; ++i, value >>= 8) bytes[at + i] = static_cast<char>(value & 0xFF);
}

std::string Little(uint64_t value, size_t count) {
    std::string bytes(count, '\0');
    Put(bytes, 0, value, count);
    return bytes;
}

bool SizesInZip64(ZipFormat format) { return format == ZipFormat::Zip64 || format == ZipFormat::Zip64All; }
bool OffsetInZip64(ZipFormat format) { return format == ZipFormat::Zip64Offset || format == ZipFormat::Zip64All; }

// The library gives an entry its sizes and its local header's offset in
// zip64 fields only past 4 GiB. Here every entry gets those the format asks
// for as such an entry has them: 0xFFFFFFFF in the 32-bit fields, the true
// values in a zip64 extra field of the central record (the sizes also in the
// local one the library wrote), so that a small archive reads as a large one
// must. The stub is then put before the archive, its offsets left as they are.
bool RewriteArchive(const std::filesystem::path& path, ZipFormat format, const std::string& stub) {
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (format == ZipFormat::Zip64EndRecord) {
        // The last signature is taken, since an entry's data may hold the same four bytes. An end
        // record without comment is 22 bytes long.
        const size_t end = bytes.rfind(std::string("PK\5\6", 4));
        if (end == std::string::npos || end + 22 > bytes.size()) return false;
        std::string tail = bytes.substr(end);
        // The true values have to be read before the same fields of the tail are overwritten
        // below.
        const uint64_t count = Get(tail, 10, 2), size = Get(tail, 12, 4), offset = Get(tail, 16, 4);
        // The record is 56 bytes long. Its own size field leaves out the signature and itself,
        // hence 56 - 12 = 44.
        const std::string zip64End = std::string("PK\6\6", 4) + Little(44, 8) + Little(45, 2) + Little(45, 2) +
                                     Little(0, 4) + Little(0, 4) + Little(count, 8) + Little(count, 8) +
                                     Little(size, 8) + Little(offset, 8);
        // The zip64 end record takes the place where the old end record began, so the locator
        // points at `end`. The stub is not counted in it.
        const std::string locator = std::string("PK\6\7", 4) + Little(0, 4) + Little(end, 8) + Little(1, 4);
        // All bits set tells a reader to take the value from the zip64 end record instead.
        Put(tail, 8, 0xFFFF, 2);
        Put(tail, 10, 0xFFFF, 2);
        Put(tail, 12, 0xFFFFFFFF, 4);
        Put(tail, 16, 0xFFFFFFFF, 4);
        bytes = bytes.substr(0, end) + zip64End + locator + tail;
    } else if (format != ZipFormat::Plain) {
        const size_t end = bytes.rfind(std::string("PK\5\6", 4));
        if (end == std::string::npos || end + 22 > bytes.size()) return false;
        const uint64_t count = Get(bytes, end + 10, 2);
        const uint64_t directory = Get(bytes, end + 16, 4);
        // A directory offset of 0xFFFFFFFF would mean that the real one stands in a zip64 record,
        // which this branch does not read.
        if (directory == 0xFFFFFFFF || directory > end) return false;
        std::string central;
        // The walk runs over the old directory while the new one grows in `central`. Local headers
        // are patched without changing their length, so the offsets in `bytes` hold throughout.
        for (size_t at = directory, n = 0; n < count; ++n) {
            if (Get(bytes, at, 4) != 0x02014b50) return false;
            const size_t nameLength = Get(bytes, at + 28, 2), extraLength = Get(bytes, at + 30, 2),
                         commentLength = Get(bytes, at + 32, 2);
            const size_t recordEnd = at + 46 + nameLength + extraLength + commentLength;
            std::string record = bytes.substr(at, recordEnd - at);
            const uint64_t compressed = Get(record, 20, 4), uncompressed = Get(record, 24, 4);
            const uint64_t local = Get(record, 42, 4);
            // An entry the library gave zip64 fields itself is left as it is.
            if (compressed == 0xFFFFFFFF || uncompressed == 0xFFFFFFFF || local == 0xFFFFFFFF) {
                central += record;
                at = recordEnd;
                continue;
            }
            std::string zip64;
            if (SizesInZip64(format)) {
                Put(record, 20, 0xFFFFFFFF, 4);
                Put(record, 24, 0xFFFFFFFF, 4);
                // The zip64 field has a fixed order: uncompressed size, compressed size, then
                // offset. It holds only values whose 32-bit field is 0xFFFFFFFF, so it is 16, 8 or
                // 24 bytes long here.
                zip64 += Little(uncompressed, 8) + Little(compressed, 8);
                // The local header: its zip64 extra field, written with zero sizes.
                const size_t localName = Get(bytes, local + 26, 2), localExtra = Get(bytes, local + 28, 2);
                // Each extra field is a 2-byte id, a 2-byte length and its data, so the step is 4
                // plus the length. WriteEntry asks minizip for the zip64 field that is filled
                // here.
                for (size_t field = local + 30 + localName; field + 4 <= local + 30 + localName + localExtra;
                     field += 4 + Get(bytes, field + 2, 2)) {
                    if (Get(bytes, field, 2) != 1 || Get(bytes, field + 2, 2) < 16) continue;
                    Put(bytes, field + 4, uncompressed, 8);
                    Put(bytes, field + 12, compressed, 8);
                    // The 32-bit sizes stand the other way round than in the zip64 field:
                    // compressed at 18, uncompressed at 22.
                    Put(bytes, local + 18, 0xFFFFFFFF, 4);
                    Put(bytes, local + 22, 0xFFFFFFFF, 4);
                }
            }
            if (OffsetInZip64(format)) {
                Put(record, 42, 0xFFFFFFFF, 4);
                zip64 += Little(local, 8);
            }
            // Four bytes of id and length come on top of the values: a record without extra data
            // gets 28 bytes when sizes and offset both move.
            Put(record, 30, extraLength + 4 + zip64.size(), 2);
            // The new field goes behind the existing extra data and before the record's comment,
            // where the length just written makes a reader expect it.
            record.insert(46 + nameLength + extraLength, Little(1, 2) + Little(zip64.size(), 2) + zip64);
            central += record;
            at = recordEnd;
        }
        std::string tail = bytes.substr(end);
        // Only the directory's size changes. Its start stays put because nothing before it grew,
        // so the offset in the end record still holds.
        Put(tail, 12, central.size(), 4);
        bytes = bytes.substr(0, directory) + central + tail;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << stub << bytes;
    return static_cast<bool>(out);
}

// Writes one entry into an open archive from its pieces.
bool WriteEntry(zipFile zip, const std::string& name, const std::function<bool(std::string&)>& next,
                ZipFormat format, int method = Z_DEFLATED) {
    // The last argument makes minizip reserve a zip64 field in the local header, which
    // RewriteArchive needs to be there. Method 0 stores the data uncompressed.
    if (zipOpenNewFileInZip64(zip, name.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, method,
                              method == 0 ? 0 : Z_DEFAULT_COMPRESSION, SizesInZip64(format) ? 1 : 0) != ZIP_OK)
        return false;
    bool written = true;
    std::string piece;
    for (bool more = true; more && written;) {
        piece.clear();
        // False means that no piece follows, but what this last call put into `piece` is still
        // written.
        more = next(piece);
        // The library takes at most 4 GiB a call.
        constexpr size_t kMost = 1u << 30;
        // A piece of 2.5 GiB takes three calls, an empty one none.
        for (size_t at = 0; written && at < piece.size(); at += kMost) {
            const size_t count = std::min(kMost, piece.size() - at);
            written = zipWriteInFileInZip(zip, piece.data() + at, static_cast<unsigned>(count)) == ZIP_OK;
        }
    }
    // The entry is closed first, so that this happens even when a write failed.
    return zipCloseFileInZip(zip) == ZIP_OK && written;
}

// Writes an archive whose entries `writeEntries` writes into it (false when
// one could not be), in the format asked for, behind the stub.
bool WriteArchive(const std::filesystem::path& path, ZipFormat format, const std::string& stub,
                  const std::function<bool(zipFile)>& writeEntries) {
    zipFile zip = zipOpen64(path.string().c_str(), APPEND_STATUS_CREATE);
    if (!zip) return false;
    const bool entries = writeEntries(zip);
    // Closing writes the central directory, so it must come before RewriteArchive reads the file.
    // It is done even when an entry failed.
    const bool written = zipClose(zip, nullptr) == ZIP_OK && entries;
    return written && ((format == ZipFormat::Plain && stub.empty()) || RewriteArchive(path, format, stub));
}

bool WriteEntries(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& entries,
                  ZipFormat format, const std::string& stub, int method) {
    return WriteArchive(path, format, stub, [&](zipFile zip) {
        bool written = true;
        for (const auto& [name, content] : entries) {
            // After the first failure the remaining entries are skipped. Each content is handed
            // over as a single piece.
            written = written && WriteEntry(
                                     zip, name,
                                     [&content](std::string& piece) {
                                         piece = content;
                                         return false;
                                     },
                                     format, method);
        }
        return written;
    });
}

}  // namespace

bool WriteZip(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& entries,
              ZipFormat format, const std::string& stub) {
    return WriteEntries(path, entries, format, stub, Z_DEFLATED);
}

bool WriteStoredZip(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    return WriteEntries(path, entries, ZipFormat::Plain, std::string(), 0);
}

// A file that cannot be opened gives an empty string.
std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Offsets are taken as positions in `bytes`, so the archive must start at its first byte. The walk
// ends early at a record without the signature, so fewer records than the end record counts may be
// listed.
ArchiveLayout LayoutOf(const std::string& bytes) {
    ArchiveLayout layout;
    const size_t end = bytes.rfind(std::string("PK\5\6", 4));
    if (end == std::string::npos || end + 22 > bytes.size()) return layout;
    layout.endRecord = end;
    for (size_t at = Get(bytes, end + 16, 4), n = Get(bytes, end + 10, 2); n > 0 && at + 46 <= end; --n) {
        if (Get(bytes, at, 4) != 0x02014b50) break;
        layout.records.push_back(at);
        at += 46 + Get(bytes, at + 28, 2) + Get(bytes, at + 30, 2) + Get(bytes, at + 32, 2);
    }
    return layout;
}

// The archive needs at least one central record, and two for Overlapping.
std::string WithDamagedDirectory(const std::string& bytes, DirectoryDamage damage) {
    const ArchiveLayout layout = LayoutOf(bytes);
    const size_t end = layout.endRecord, directory = layout.records.front(), last = layout.records.back();
    const uint64_t count = layout.records.size();
    std::string damaged = bytes;
    switch (damage) {
    case DirectoryDamage::CutInLastRecord:
        // Inside the record's name, of five bytes or more.
        damaged = bytes.substr(0, last + 50) + bytes.substr(end);
        // The end record now begins at last + 50, after 46 fixed bytes and four of the name. The
        // directory size is made to match the cut, while the record still states its full name
        // length.
        Put(damaged, last + 50 + 12, last + 50 - directory, 4);
        break;
    case DirectoryDamage::BrokenSignature: damaged[last + 2] = 'X'; break;
    case DirectoryDamage::CountsFewer:
    case DirectoryDamage::CountsMore: {
        const uint64_t counted = damage == DirectoryDamage::CountsFewer ? count - 1 : count + 1;
        // Both counts, of this disk and in total, are changed alike so that they agree with each
        // other but not with the records present.
        Put(damaged, end + 8, counted, 2);
        Put(damaged, end + 10, counted, 2);
        break;
    }
    case DirectoryDamage::Overlapping: {
        std::string record = bytes.substr(directory, layout.records[1] - directory);
        // The copy gets another first name byte but still points at the first entry's local
        // header, so two entries claim the same data.
        record[46] = 'd';
        damaged = bytes.substr(0, end) + record + bytes.substr(end);
        // The inserted record moved the end record, so its fields are found at end +
        // record.size().
        Put(damaged, end + record.size() + 8, count + 1, 2);
        Put(damaged, end + record.size() + 10, count + 1, 2);
        Put(damaged, end + record.size() + 12, end + record.size() - directory, 4);
        break;
    }
    // One byte more of compressed data reaches past the last entry's end, where the directory
    // starts if that entry's data lies last.
    case DirectoryDamage::RunsIntoDirectory: Put(damaged, last + 20, Get(bytes, last + 20, 4) + 1, 4); break;
    }
    return damaged;
}

// Changes the name in the central record and in the local header, so that the two still agree. The
// names begin after 46 and 30 fixed bytes.
void SetNameByte(std::string& bytes, size_t entry, size_t at, char value) {
    const size_t record = LayoutOf(bytes).records.at(entry);
    bytes.at(record + 46 + at) = value;
    bytes.at(Get(bytes, record + 42, 4) + 30 + at) = value;
}

// The content is pulled piece by piece, so in Plain format the entry need not fit in memory as a
// whole. The other formats load the finished archive again.
bool WriteZipInPieces(const std::filesystem::path& path, const std::string& name,
                      const std::function<bool(std::string&)>& next, ZipFormat format) {
    return WriteArchive(path, format, std::string(), [&](zipFile zip) { return WriteEntry(zip, name, next, format); });
}

// The source returned here is put back by the destructor, so nested instances must end in reverse
// order of their creation.
ScriptedZipRecords::ScriptedZipRecords() : previous(FileStream::SetZipRecordSource(this)) {}

ScriptedZipRecords::~ScriptedZipRecords() { FileStream::SetZipRecordSource(previous); }

int ScriptedZipRecords::CurrentFileInfo(void* archive, unz_file_info64_s* info, char* name, unsigned long nameSize) {
    ++calls;
    unzFile zip = static_cast<unzFile>(archive);
    const int status = unzGetCurrentFileInfo64(zip, info, name, nameSize, nullptr, 0, nullptr, 0);
    if (status != UNZ_OK || !applyZip64 || info->size_file_extra == 0) return status;
    std::string extra(info->size_file_extra, '\0');
    unz_file_info64 again;
    // The extra data needs a second query because its size is known only from the first. If that
    // fails, the first answer stands unchanged.
    if (unzGetCurrentFileInfo64(zip, &again, nullptr, 0, extra.data(), extra.size(), nullptr, 0) != UNZ_OK)
        return status;
    for (size_t at = 0; at + 4 <= extra.size(); at += 4 + Get(extra, at + 2, 2)) {
        const size_t end = at + 4 + Get(extra, at + 2, 2);
        if (Get(extra, at, 2) != 1 || end > extra.size()) continue;
        size_t field = at + 4;
        for (ZPOS64_T* size : {&info->uncompressed_size, &info->compressed_size}) {
            // Only a size of 0xFFFFFFFF has a value in the field. One that is skipped does not
            // advance `field`: if just the compressed size is marked, the first 8 bytes belong to
            // it.
            if (*size != 0xFFFFFFFFu || field + 8 > end) continue;
            *size = Get(extra, field, 8);
            field += 8;
            ++sizesApplied;
        }
        break;
    }
    return status;
}

}  // namespace testsupport
