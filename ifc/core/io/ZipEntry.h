// One entry of a zip archive: what the central directory says of it, and its
// data inflated.
//
// The archive is walked through minizip (unzOpen64 and its kin). Its entry
// record is read here: the name with the length the archive gives, however
// long, and the sizes and the data's offset from the zip64 extra field where
// the 32-bit fields hold 0xFFFFFFFF (the system minizip leaves them so on
// 64-bit hosts). The data is read by ZipEntryReader from those true values,
// so that an entry of any size reads whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace FileStream {

struct ZipEntryInfo {
    std::string name;
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    // Where the data starts; 0 when only the local header's offset is
    // known (an entry beyond 4 GiB), read there by the reader.
    uint64_t dataOffset = 0;
    uint64_t localHeaderOffset = 0;
    uint64_t recordOffset = 0;  // of the entry's central directory record
    uint32_t crc = 0;
    uint32_t method = 0;
    uint32_t flags = 0;
};

class ZipEntryReader;

// A reader of the current entry of an open archive (an unzFile) found at
// archivePath; null when the entry's record cannot be read.
std::unique_ptr<ZipEntryReader> OpenCurrentZipEntry(void* archive, const std::string& archivePath);
// The current entry's name; empty when its record cannot be read.
std::string CurrentZipEntryName(void* archive);
// Makes the entry of exactly this name (byte for byte, of any length) the
// current one; false when the archive holds none.
bool GoToZipEntry(void* archive, const std::string& name);
// Whether an entry of this name is an IFC file: it ends in ".ifc", in any case.
bool IsIfcEntryName(const std::string& name);

// Reads one entry's data from the archive file, inflated (or stored), and
// checks at its end that size and checksum are the archive's.
class ZipEntryReader {
public:
    ZipEntryReader(const std::string& archivePath, const ZipEntryInfo& entry);
    ~ZipEntryReader();
    ZipEntryReader(const ZipEntryReader&) = delete;
    ZipEntryReader& operator=(const ZipEntryReader&) = delete;

    // False when the entry cannot be read at all; Error() says why.
    bool IsOpen() const { return open; }
    // Up to count bytes into out: the number delivered, 0 once the entry
    // has ended whole, -1 when it is damaged (Error() says how).
    int64_t Read(unsigned char* out, size_t count);
    // Bytes delivered so far.
    uint64_t Delivered() const { return delivered; }
    // The entry's size, as the archive gives it.
    uint64_t Size() const { return entry.uncompressedSize; }
    // What is wrong with the entry, with its sizes; empty while all is well.
    const std::string& Error() const { return error; }

private:
    bool Fail(std::string reason);
    // Up to count bytes of the entry's data as the archive holds it, next
    // after those taken: the number read, 0 when there are no more or they
    // cannot be read.
    size_t ReadData(void* out, size_t count);
    bool FillInput();
    bool CheckEnd();

    ZipEntryInfo entry;
    int fd = -1;
    bool open = false;
    bool ended = false;
    bool failed = false;
    void* stream = nullptr;  // z_stream, for a deflated entry
    uint64_t compressedTaken = 0;
    uint64_t delivered = 0;
    unsigned long crc = 0;
    std::string input;
    std::string error;
};

}  // namespace FileStream
