#include "ifc/core/io/ZipEntry.h"

#include <fcntl.h>
#include <minizip/unzip.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <new>

namespace FileStream {

namespace {

constexpr uint64_t kNoValue32 = 0xFFFFFFFFu;
constexpr uint32_t kZip64ExtraId = 0x0001;
constexpr uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr size_t kLocalHeaderSize = 30;
constexpr uint32_t kCentralRecordSignature = 0x02014b50;
constexpr size_t kCentralRecordSize = 46;
constexpr size_t kInputChunk = 1u << 16;

uint64_t Little(const unsigned char* bytes, size_t count) {
    uint64_t value = 0;
    for (size_t i = count; i-- > 0;) value = value << 8 | bytes[i];
    return value;
}

// Applies the zip64 extra field: each 32-bit field that holds 0xFFFFFFFF has
// its 64-bit value there, in this order. True when the local header's
// offset came from it.
bool ApplyZip64Extra(const std::string& extra, ZipEntryInfo& entry) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(extra.data());
    for (size_t at = 0; at + 4 <= extra.size();) {
        const uint32_t id = static_cast<uint32_t>(Little(bytes + at, 2));
        const size_t size = static_cast<size_t>(Little(bytes + at + 2, 2));
        const size_t begin = at + 4;
        at = begin + size;
        if (id != kZip64ExtraId || at > extra.size()) continue;
        size_t field = begin;
        auto take = [&](uint64_t& value) {
            if (value != kNoValue32 || field + 8 > at) return false;
            value = Little(bytes + field, 8);
            field += 8;
            return true;
        };
        take(entry.uncompressedSize);
        take(entry.compressedSize);
        return take(entry.localHeaderOffset);
    }
    return false;
}

std::string Bytes(uint64_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

// The current entry's record: its name and the sizes as far as the zip64
// extra field gives them. True on success; `offsetInExtra` tells whether
// the local header's offset came from that field.
bool ReadRecord(unzFile zip, ZipEntryInfo& entry, bool& offsetInExtra) {
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
    // Buffers of exactly the lengths the record gives: the library then
    // fills them whole and writes nothing past them.
    std::string name(info.size_filename, '\0');
    std::string extra(info.size_file_extra, '\0');
    if (unzGetCurrentFileInfo64(zip, &info, name.data(), name.size(), extra.data(), extra.size(), nullptr, 0) !=
        UNZ_OK)
        return false;
    entry = ZipEntryInfo();
    entry.name = std::move(name);
    entry.compressedSize = info.compressed_size;
    entry.uncompressedSize = info.uncompressed_size;
    entry.crc = static_cast<uint32_t>(info.crc);
    entry.method = static_cast<uint32_t>(info.compression_method);
    entry.flags = static_cast<uint32_t>(info.flag);
    entry.localHeaderOffset = kNoValue32;
    offsetInExtra = ApplyZip64Extra(extra, entry);
    return true;
}

// The current entry of an open archive; false when its record cannot be read.
bool CurrentZipEntry(unzFile zip, ZipEntryInfo& entry) {
    bool offsetInExtra = false;
    if (!ReadRecord(zip, entry, offsetInExtra)) return false;
    // Below 4 GiB the library finds the data itself (an archive behind a
    // prefix included); one it cannot open is told of by the reader.
    entry.recordOffset = unzGetOffset64(zip);
    if (!offsetInExtra && unzOpenCurrentFile(zip) == UNZ_OK) {
        entry.dataOffset = unzGetCurrentFileZStreamPos64(zip);
        unzCloseCurrentFile(zip);
    }
    return true;
}

}  // namespace

std::unique_ptr<ZipEntryReader> OpenCurrentZipEntry(void* archive, const std::string& archivePath) {
    ZipEntryInfo entry;
    if (!CurrentZipEntry(static_cast<unzFile>(archive), entry)) return nullptr;
    return std::make_unique<ZipEntryReader>(archivePath, entry);
}

std::string CurrentZipEntryName(void* archive) {
    ZipEntryInfo entry;
    bool offsetInExtra = false;
    return ReadRecord(static_cast<unzFile>(archive), entry, offsetInExtra) ? entry.name : std::string();
}

bool GoToZipEntry(void* archive, const std::string& name) {
    unzFile zip = static_cast<unzFile>(archive);
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip))
        if (CurrentZipEntryName(zip) == name) return true;
    return false;
}

bool IsIfcEntryName(const std::string& name) {
    if (name.size() < 4) return false;
    std::string extension = name.substr(name.size() - 4);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".ifc";
}

ZipEntryReader::ZipEntryReader(const std::string& archivePath, const ZipEntryInfo& info) : entry(info) {
    fd = ::open(archivePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        Fail("the archive cannot be opened");
        return;
    }
    if (entry.flags & 1) {
        Fail("it is encrypted");
        return;
    }
    if (entry.method != 0 && entry.method != Z_DEFLATED) {
        Fail("it is compressed by method " + std::to_string(entry.method) + ", which is not read");
        return;
    }
    if (entry.dataOffset == 0 && entry.localHeaderOffset == kNoValue32) {
        // The library could not open the entry (its local header gives the
        // sizes the central record leaves to the zip64 field): the local
        // header's offset is read from the central record itself.
        unsigned char record[kCentralRecordSize];
        if (::pread(fd, record, sizeof record, static_cast<off_t>(entry.recordOffset)) ==
                static_cast<ssize_t>(sizeof record) &&
            Little(record, 4) == kCentralRecordSignature)
            entry.localHeaderOffset = Little(record + 42, 4);
    }
    if (entry.dataOffset == 0) {
        unsigned char header[kLocalHeaderSize];
        const bool read = entry.localHeaderOffset != kNoValue32 &&
                          ::pread(fd, header, sizeof header, static_cast<off_t>(entry.localHeaderOffset)) ==
                              static_cast<ssize_t>(sizeof header);
        if (!read || Little(header, 4) != kLocalHeaderSignature) {
            Fail("its local header cannot be read");
            return;
        }
        entry.dataOffset = entry.localHeaderOffset + kLocalHeaderSize + Little(header + 26, 2) + Little(header + 28, 2);
    }
    if (entry.method == Z_DEFLATED) {
        auto* z = new (std::nothrow) z_stream{};
        if (!z || inflateInit2(z, -MAX_WBITS) != Z_OK) {
            delete z;
            Fail("not enough memory to inflate it");
            return;
        }
        stream = z;
    }
    crc = crc32(0L, Z_NULL, 0);
    open = true;
}

ZipEntryReader::~ZipEntryReader() {
    if (stream) {
        inflateEnd(static_cast<z_stream*>(stream));
        delete static_cast<z_stream*>(stream);
    }
    if (fd >= 0) ::close(fd);
}

bool ZipEntryReader::Fail(std::string reason) {
    failed = true;
    if (error.empty()) error = std::move(reason);
    return false;
}

size_t ZipEntryReader::ReadData(void* out, size_t count) {
    count = static_cast<size_t>(std::min<uint64_t>(entry.compressedSize - compressedTaken, count));
    if (count == 0) return 0;
    ssize_t n;
    do {
        n = ::pread(fd, out, count, static_cast<off_t>(entry.dataOffset + compressedTaken));
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return 0;
    compressedTaken += static_cast<uint64_t>(n);
    return static_cast<size_t>(n);
}

// Takes the next part of the compressed data into input; false when the
// archive holds no more of it.
bool ZipEntryReader::FillInput() {
    input.resize(kInputChunk);
    input.resize(ReadData(input.data(), input.size()));
    return !input.empty();
}

bool ZipEntryReader::CheckEnd() {
    ended = true;
    if (delivered != entry.uncompressedSize)
        return Fail("it holds " + Bytes(delivered) + " where the archive gives " + Bytes(entry.uncompressedSize));
    if (crc != entry.crc) return Fail("its checksum is wrong (" + Bytes(delivered) + " read)");
    return true;
}

int64_t ZipEntryReader::Read(unsigned char* out, size_t count) {
    if (!open || failed) return -1;
    if (ended || count == 0) return 0;
    // zlib counts in unsigned int.
    count = std::min<size_t>(count, UINT_MAX);
    size_t produced = 0;
    bool streamEnded = false;
    if (!stream) {
        // A stored entry: its data as it stands.
        if (compressedTaken == entry.compressedSize) return CheckEnd() ? 0 : -1;
        produced = ReadData(out, count);
        if (produced == 0) {
            Fail("its data ends after " + Bytes(delivered) + " of " + Bytes(entry.uncompressedSize));
            return -1;
        }
    } else {
        auto* z = static_cast<z_stream*>(stream);
        z->next_out = out;
        z->avail_out = static_cast<uInt>(count);
        while (z->avail_out > 0) {
            if (z->avail_in == 0) {
                if (!FillInput()) {
                    Fail("its data ends after " + Bytes(delivered + (count - z->avail_out)) + " of " +
                         Bytes(entry.uncompressedSize));
                    break;
                }
                z->next_in = reinterpret_cast<Bytef*>(input.data());
                z->avail_in = static_cast<uInt>(input.size());
            }
            const int status = inflate(z, Z_NO_FLUSH);
            if (status == Z_STREAM_END) {
                streamEnded = true;
                break;
            }
            if (status != Z_OK && status != Z_BUF_ERROR) {
                Fail("its data is damaged after " + Bytes(delivered + (count - z->avail_out)) + " of " +
                     Bytes(entry.uncompressedSize));
                break;
            }
        }
        produced = count - z->avail_out;
    }
    crc = crc32(crc, out, static_cast<uInt>(produced));
    delivered += produced;
    if (failed) return -1;
    if (streamEnded && !CheckEnd()) return -1;
    return static_cast<int64_t>(produced);
}

}  // namespace FileStream
