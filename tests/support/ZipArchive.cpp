#include "tests/support/ZipArchive.h"

#include <minizip/zip.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>

namespace testsupport {

namespace {

uint64_t Get(const std::string& bytes, size_t at, size_t count) {
    uint64_t value = 0;
    for (size_t i = count; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

void Put(std::string& bytes, size_t at, uint64_t value, size_t count) {
    for (size_t i = 0; i < count; ++i, value >>= 8) bytes[at + i] = static_cast<char>(value & 0xFF);
}

std::string Little(uint64_t value, size_t count) {
    std::string bytes(count, '\0');
    Put(bytes, 0, value, count);
    return bytes;
}

// The library gives an entry its sizes in zip64 fields only past 4 GiB. Here
// every entry gets them as such an entry has them: 0xFFFFFFFF in the 32-bit
// fields of both headers, the true sizes in their zip64 extra fields (the
// local one the library wrote, a central one added), so that a small archive
// reads as a large one must.
bool GiveSizesInZip64Fields(const std::filesystem::path& path) {
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const size_t end = bytes.rfind(std::string("PK\5\6", 4));
    if (end == std::string::npos || end + 22 > bytes.size()) return false;
    const uint64_t count = Get(bytes, end + 10, 2);
    const uint64_t directory = Get(bytes, end + 16, 4);
    if (directory == 0xFFFFFFFF || directory > end) return false;
    std::string central;
    for (size_t at = directory, n = 0; n < count; ++n) {
        if (Get(bytes, at, 4) != 0x02014b50) return false;
        const size_t nameLength = Get(bytes, at + 28, 2), extraLength = Get(bytes, at + 30, 2),
                     commentLength = Get(bytes, at + 32, 2);
        const size_t recordEnd = at + 46 + nameLength + extraLength + commentLength;
        std::string record = bytes.substr(at, recordEnd - at);
        const uint64_t compressed = Get(record, 20, 4), uncompressed = Get(record, 24, 4);
        if (compressed != 0xFFFFFFFF && uncompressed != 0xFFFFFFFF) {
            Put(record, 20, 0xFFFFFFFF, 4);
            Put(record, 24, 0xFFFFFFFF, 4);
            Put(record, 30, extraLength + 20, 2);
            record.insert(46 + nameLength + extraLength,
                          Little(1, 2) + Little(16, 2) + Little(uncompressed, 8) + Little(compressed, 8));
            // The local header: its zip64 extra field, written with zero sizes.
            const size_t local = Get(record, 42, 4);
            const size_t localName = Get(bytes, local + 26, 2), localExtra = Get(bytes, local + 28, 2);
            for (size_t field = local + 30 + localName; field + 4 <= local + 30 + localName + localExtra;
                 field += 4 + Get(bytes, field + 2, 2)) {
                if (Get(bytes, field, 2) != 1 || Get(bytes, field + 2, 2) < 16) continue;
                Put(bytes, field + 4, uncompressed, 8);
                Put(bytes, field + 12, compressed, 8);
                Put(bytes, local + 18, 0xFFFFFFFF, 4);
                Put(bytes, local + 22, 0xFFFFFFFF, 4);
            }
        }
        central += record;
        at = recordEnd;
    }
    std::string tail = bytes.substr(end);
    Put(tail, 12, central.size(), 4);
    bytes = bytes.substr(0, directory) + central + tail;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return static_cast<bool>(out);
}

// Writes one entry into an open archive from its pieces.
bool WriteEntry(zipFile zip, const std::string& name, const std::function<bool(std::string&)>& next,
                ZipFormat format) {
    if (zipOpenNewFileInZip64(zip, name.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                              Z_DEFAULT_COMPRESSION, format == ZipFormat::Zip64 ? 1 : 0) != ZIP_OK)
        return false;
    bool written = true;
    std::string piece;
    for (bool more = true; more && written;) {
        piece.clear();
        more = next(piece);
        // The library takes at most 4 GiB a call.
        constexpr size_t kMost = 1u << 30;
        for (size_t at = 0; written && at < piece.size(); at += kMost) {
            const size_t count = std::min(kMost, piece.size() - at);
            written = zipWriteInFileInZip(zip, piece.data() + at, static_cast<unsigned>(count)) == ZIP_OK;
        }
    }
    return zipCloseFileInZip(zip) == ZIP_OK && written;
}

// Writes an archive whose entries `writeEntries` writes into it (false when
// one could not be), in the format asked for.
bool WriteArchive(const std::filesystem::path& path, ZipFormat format,
                  const std::function<bool(zipFile)>& writeEntries) {
    zipFile zip = zipOpen64(path.string().c_str(), APPEND_STATUS_CREATE);
    if (!zip) return false;
    const bool entries = writeEntries(zip);
    const bool written = zipClose(zip, nullptr) == ZIP_OK && entries;
    return written && (format == ZipFormat::Plain || GiveSizesInZip64Fields(path));
}

}  // namespace

bool WriteZip(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& entries,
              ZipFormat format) {
    return WriteArchive(path, format, [&](zipFile zip) {
        bool written = true;
        for (const auto& [name, content] : entries) {
            written = written && WriteEntry(
                                     zip, name,
                                     [&content](std::string& piece) {
                                         piece = content;
                                         return false;
                                     },
                                     format);
        }
        return written;
    });
}

bool WriteZipInPieces(const std::filesystem::path& path, const std::string& name,
                      const std::function<bool(std::string&)>& next, ZipFormat format) {
    return WriteArchive(path, format, [&](zipFile zip) { return WriteEntry(zip, name, next, format); });
}

}  // namespace testsupport
