// One entry of a zip archive: what the central directory says of it, and its
// data inflated.
//
// The archive is walked through minizip (unzOpen64 and its kin), which gives
// an entry's name, checksum and method and where its central record is. Its
// sizes and the offset of its local header are read from that record in the
// archive itself: each of its 32-bit fields that holds 0xFFFFFFFF has its
// value in the zip64 extra field, in the record's order. Releases of the
// library differ in whether the values they hand out already hold the zip64
// ones, so those are not relied on; every offset gets the bytes before the
// archive (a self-extracting stub) added. The data is read by ZipEntryReader
// from those true values, so that an entry of any size reads whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct unz_file_info64_s;

namespace FileStream {

struct ZipEntryInfo {
    std::string name;
    // Where the entry's central record is, counted from the archive's start
    // as the library counts it (bytes before the archive left out).
    uint64_t recordOffset = 0;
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

// What leads to each entry of the open archive found at archivePath, in
// archive order: its name, as it stands (byte for byte, of any length), when
// no earlier entry has it; else its name, "|#" and its place in the archive
// (1 for the first), so that every entry is reached, two of one name alike.
// A name holding a NUL byte is given with "|#" and its place: it reaches
// that entry alone, as does its shown form (the NUL as "\x00", as a
// command line gives it) with its place.
// Empty when the archive is damaged (see OpenZipArchive).
// The current entry is then unspecified. An archive's entries are listed
// once and the listing is kept while the file stays as it was (the same
// file, size and time of change), so that the look-ups of many entries of
// one archive cost a record read each, not a walk each.
std::vector<std::string> ZipEntryReferences(void* archive, const std::string& archivePath);
// The same, of the entries whose names are IFC files' (see IsIfcEntryName):
// the models the archive holds.
std::vector<std::string> ZipModelReferences(void* archive, const std::string& archivePath);
// What an archive read as one model (an .ifczip named without an entry)
// leads to: its IFC entries, for the caller to read the one and refuse
// several; when it holds none, its first entry that is neither a folder nor
// an archive, whatever its name (a streaming writer names its one entry
// "-"). Empty when it holds no such entry.
std::vector<std::string> ZipOneModelReferences(void* archive, const std::string& archivePath);
// The reference ZipEntryReferences gives the entry `reference` leads to:
// the name itself, for a name holding a NUL given as shown; empty when it
// leads to none.
std::string ZipEntryReference(void* archive, const std::string& archivePath, const std::string& reference);
// Makes the entry a reference leads to the current one, going straight to
// its record (see ZipEntryReferences): "name|#N" the Nth entry when that has the
// name, else the first entry of exactly this name; false when the archive
// holds none.
bool GoToZipEntry(void* archive, const std::string& archivePath, const std::string& reference);
// Opens the archive at path through the library (an unzFile, closed with
// unzClose); null when it cannot be opened, with the reason: not a regular
// file, no end record (cut short, or no zip archive), a central directory
// the end record places past the file's end, one the library cannot read,
// one whose records do not give the entries the end record counts or do
// not fill it, entries whose data overlap (see ZipEntryReferences) or run
// into the central directory or the end records.
// An archive behind a self-extracting stub whose zip64 end record is
// counted from the archive's start is shown to the library from there.
void* OpenZipArchive(const std::string& path, std::string& reason);

// Where an archive stands in its file: the bytes before it (a
// self-extracting stub), and whether its zip64 end record is counted from
// the archive's start rather than the file's. False with the reason when
// its end records cannot be read or place the directory past them.
struct ArchivePlace {
    uint64_t prefix = 0;
    bool zip64FromArchiveStart = false;
    // What the end record gives: the number of entries, and where the
    // central directory is (its offset counted from the archive's start).
    uint64_t entries = 0;
    uint64_t directoryOffset = 0;
    uint64_t directorySize = 0;
    // Where the end record starts in the file, and whether a comment (or
    // anything else) follows it.
    uint64_t endRecord = 0;
    bool commented = false;
};
bool PlaceArchive(int fd, ArchivePlace& place, std::string& reason);

// Whether an entry of this name is an IFC file: it ends in ".ifc", in any case.
bool IsIfcEntryName(const std::string& name);
// Whether an entry of this name is an archive of models: it ends in ".ifczip",
// ".pkz" or ".zip", in any case (for a reference, before its "|#N").
bool IsArchiveEntryName(const std::string& name);

// Where an entry's record is asked of the library: unzGetCurrentFileInfo64,
// unless a stand-in is installed (the tests give the answers other releases
// of the library give).
class ZipRecordSource {
public:
    virtual ~ZipRecordSource() = default;
    // As unzGetCurrentFileInfo64 of the current entry, asking for its name
    // alone (nameSize bytes at most), no extra field and no comment.
    virtual int CurrentFileInfo(void* archive, unz_file_info64_s* info, char* name, unsigned long nameSize) = 0;
};
// Installs a stand-in (null restores the library); returns the previous one.
ZipRecordSource* SetZipRecordSource(ZipRecordSource* source);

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
    // The entry's size, as the archive gives it (0 when it cannot be read).
    uint64_t Size() const { return uncompressedSize; }
    // What is wrong with the entry, with its sizes; empty while all is well.
    const std::string& Error() const { return error; }

private:
    bool Fail(std::string reason);
    // Takes the sizes and the local header's offset from the entry's central
    // record in the archive, and finds where its data starts.
    bool Locate();
    // Up to count bytes of the entry's data as the archive holds it, next
    // after those taken: the number read, 0 when there are no more or they
    // cannot be read.
    size_t ReadData(void* out, size_t count);
    bool FillInput();
    bool CheckEnd();

    ZipEntryInfo entry;
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    uint64_t dataOffset = 0;  // in the file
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
