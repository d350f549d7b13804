#include "ifc/core/io/ZipEntry.h"

#include <fcntl.h>
#include <minizip/ioapi.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <list>
#include <mutex>
#include <new>
#include <string_view>
#include <unordered_map>

#include "ifc/core/services/Utilities.h"

namespace FileStream {

namespace {

constexpr uint64_t kNoValue32 = 0xFFFFFFFFu;
constexpr uint64_t kNoValue16 = 0xFFFFu;
constexpr uint32_t kZip64ExtraId = 0x0001;
constexpr uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr size_t kLocalHeaderSize = 30;
constexpr uint32_t kCentralRecordSignature = 0x02014b50;
constexpr size_t kCentralRecordSize = 46;
constexpr uint32_t kEndRecordSignature = 0x06054b50;
constexpr size_t kEndRecordSize = 22;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr size_t kZip64LocatorSize = 20;
constexpr uint32_t kZip64EndRecordSignature = 0x06064b50;
constexpr size_t kZip64EndRecordSize = 56;
// How far from the file's end the end record is looked for: the record and
// the longest comment after it (its length is a 16-bit field).
constexpr uint64_t kEndRecordReach = kEndRecordSize + 0xFFFF;
// A name's length is a 16-bit field.
constexpr size_t kLongestName = 0xFFFF;
constexpr size_t kInputChunk = 1u << 16;

uint64_t Little(const unsigned char* bytes, size_t count) {
    uint64_t value = 0;
    for (size_t i = count; i-- > 0;) value = value << 8 | bytes[i];
    return value;
}

std::string Bytes(uint64_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

// Exactly count bytes at offset of the file; false when it does not hold them.
bool ReadAt(int fd, void* out, size_t count, uint64_t offset) {
    if (offset > static_cast<uint64_t>(INT64_MAX) - count) return false;
    auto* bytes = static_cast<unsigned char*>(out);
    while (count > 0) {
        const ssize_t n = ::pread(fd, bytes, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        count -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

// Where the last end record of the archive starts: the last of its
// signatures within reach of the file's end. The last KiB is looked at
// first, as an archive without a long comment has it there.
bool FindEndRecord(int fd, uint64_t fileSize, uint64_t& at) {
    std::string tail;
    for (const uint64_t reach : {uint64_t{1024}, kEndRecordReach}) {
        const uint64_t count = std::min(fileSize, reach);
        tail.resize(static_cast<size_t>(count));
        if (!ReadAt(fd, tail.data(), tail.size(), fileSize - count)) return false;
        const auto* bytes = reinterpret_cast<const unsigned char*>(tail.data());
        for (size_t i = tail.size() >= 4 ? tail.size() - 4 + 1 : 0; i-- > 0;) {
            if (Little(bytes + i, 4) == kEndRecordSignature) {
                at = fileSize - count + i;
                return true;
            }
        }
        if (count == fileSize) return false;
    }
    return false;
}

// Where the zip64 end record is, by the locator just before the end record
// at `end`: where the locator points (counted from the file's start, as the
// library counts it), or, when no record stands there, just before the
// locator, its own size field saying it ends there (a self-extracting
// archive whose locator counts from the archive's start; `fromArchiveStart`
// is then set). False when there is no locator, or no record at either
// place: the end record's own fields are taken then, as the library takes
// them.
bool FindZip64EndRecord(int fd, uint64_t end, uint64_t& at, bool& fromArchiveStart) {
    fromArchiveStart = false;
    unsigned char locator[kZip64LocatorSize];
    if (end < kZip64LocatorSize || !ReadAt(fd, locator, sizeof locator, end - kZip64LocatorSize) ||
        Little(locator, 4) != kZip64LocatorSignature || Little(locator + 4, 4) != 0 || Little(locator + 16, 4) != 1)
        return false;
    const uint64_t pointed = Little(locator + 8, 8);
    unsigned char record[kZip64EndRecordSize];
    if (ReadAt(fd, record, sizeof record, pointed) && Little(record, 4) == kZip64EndRecordSignature) {
        at = pointed;
        return true;
    }
    // The record's size field counts the bytes after its first 12.
    const uint64_t locatorAt = end - kZip64LocatorSize;
    std::string before;
    const uint64_t reach = std::min<uint64_t>(locatorAt, kEndRecordReach);
    before.resize(static_cast<size_t>(reach));
    if (!ReadAt(fd, before.data(), before.size(), locatorAt - reach)) return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(before.data());
    for (size_t i = before.size() >= kZip64EndRecordSize ? before.size() - kZip64EndRecordSize + 1 : 0; i-- > 0;) {
        if (Little(bytes + i, 4) != kZip64EndRecordSignature || Little(bytes + i + 4, 8) != before.size() - i - 12)
            continue;
        const uint64_t recordAt = locatorAt - reach + i;
        if (recordAt < pointed) return false;
        at = recordAt;
        fromArchiveStart = true;
        return true;
    }
    return false;
}

}  // namespace

bool PlaceArchive(int fd, ArchivePlace& place, std::string& reason) {
    place = ArchivePlace();
    struct stat status {};
    if (::fstat(fd, &status) != 0 || status.st_size < 0) {
        reason = "its size cannot be read";
        return false;
    }
    const uint64_t fileSize = static_cast<uint64_t>(status.st_size);
    uint64_t end = 0;
    if (!FindEndRecord(fd, fileSize, end)) {
        reason = "it has no end record: it is cut short, or no zip archive";
        return false;
    }
    unsigned char record[kZip64EndRecordSize];
    if (!ReadAt(fd, record, kEndRecordSize, end)) {
        reason = "its end record is cut short";
        return false;
    }
    uint64_t entries = Little(record + 10, 2);
    uint64_t directorySize = Little(record + 12, 4);
    uint64_t directoryOffset = Little(record + 16, 4);
    uint64_t directoryFollowedBy = end;
    uint64_t zip64End = 0;
    if (FindZip64EndRecord(fd, end, zip64End, place.zip64FromArchiveStart)) {
        if (!ReadAt(fd, record, sizeof record, zip64End)) {
            reason = "its zip64 end record is cut short";
            return false;
        }
        entries = Little(record + 32, 8);
        directorySize = Little(record + 40, 8);
        directoryOffset = Little(record + 48, 8);
        directoryFollowedBy = zip64End;
    }
    // The central directory ends where the end records begin; the bytes
    // before it that its offset does not count are the stub's.
    if (directoryOffset > UINT64_MAX - directorySize || directoryOffset + directorySize > directoryFollowedBy) {
        reason = "its end record places the central directory (" + Bytes(directorySize) + " at offset " +
                 std::to_string(directoryOffset) + ") past the " + Bytes(directoryFollowedBy) +
                 " that stand before it";
        return false;
    }
    if (entries > 0 && directorySize < kCentralRecordSize) {
        reason = "its end record gives " + std::to_string(entries) + " entries in a central directory of " +
                 Bytes(directorySize);
        return false;
    }
    place.prefix = directoryFollowedBy - (directoryOffset + directorySize);
    place.endRecord = end;
    place.commented = fileSize - end > kEndRecordSize;
    place.entries = entries;
    place.directoryOffset = directoryOffset;
    place.directorySize = directorySize;
    return true;
}

namespace {

// Where an entry's data is, as its central record in the archive gives it.
struct EntryExtent {
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    uint64_t localHeader = 0;  // in the file
    uint64_t recordSize = 0;   // of the central record, name, extra field and comment
};

// Reads the central record at recordOffset (counted from the archive's
// start) of the entry the library names `name`. Each 32-bit field that
// holds 0xFFFFFFFF (the disk number: 0xFFFF) has its value in the zip64
// extra field, in this order, and only those. False with the reason when
// the record is not the entry's or lacks a zip64 value.
bool ReadCentralRecord(int fd, uint64_t prefix, uint64_t recordOffset, const std::string& name, EntryExtent& extent,
                       std::string& reason) {
    unsigned char record[kCentralRecordSize];
    std::string rest;
    const uint64_t recordAt = prefix + recordOffset;
    if (recordAt >= prefix && ReadAt(fd, record, sizeof record, recordAt) &&
        Little(record, 4) == kCentralRecordSignature && Little(record + 28, 2) == name.size()) {
        rest.resize(name.size() + static_cast<size_t>(Little(record + 30, 2)));
        if (!ReadAt(fd, rest.data(), rest.size(), recordAt + kCentralRecordSize)) rest.clear();
    }
    if (rest.size() < name.size() || rest.compare(0, name.size(), name) != 0) {
        reason = "its central record cannot be read";
        return false;
    }
    extent.recordSize = kCentralRecordSize + rest.size() + Little(record + 32, 2);
    extent.compressedSize = Little(record + 20, 4);
    extent.uncompressedSize = Little(record + 24, 4);
    uint64_t localHeader = Little(record + 42, 4);
    uint64_t disk = Little(record + 34, 2);
    struct Field {
        uint64_t& value;
        uint64_t marker;
        size_t size;
    };
    Field fields[] = {{extent.uncompressedSize, kNoValue32, 8},
                      {extent.compressedSize, kNoValue32, 8},
                      {localHeader, kNoValue32, 8},
                      {disk, kNoValue16, 4}};
    const auto* extra = reinterpret_cast<const unsigned char*>(rest.data()) + name.size();
    const size_t extraSize = rest.size() - name.size();
    size_t zip64 = extraSize, zip64Size = 0;
    for (size_t at = 0; at + 4 <= extraSize;) {
        const size_t size = static_cast<size_t>(Little(extra + at + 2, 2));
        if (Little(extra + at, 2) == kZip64ExtraId && at + 4 + size <= extraSize) {
            zip64 = at + 4;
            zip64Size = size;
            break;
        }
        at += 4 + size;
    }
    size_t taken = 0;
    for (Field& field : fields) {
        if (field.value != field.marker) continue;
        if (zip64 == extraSize || taken + field.size > zip64Size) {
            reason = "its zip64 extra field lacks a value its central record leaves to it";
            return false;
        }
        field.value = Little(extra + zip64 + taken, field.size);
        taken += field.size;
    }
    extent.localHeader = prefix + localHeader;
    if (extent.localHeader < prefix) {
        reason = "its local header cannot be read";
        return false;
    }
    return true;
}

// Where the entry's data starts, after its local header at headerAt; false
// when no local header stands there.
bool FindEntryData(int fd, uint64_t headerAt, uint64_t& dataOffset) {
    unsigned char header[kLocalHeaderSize];
    if (!ReadAt(fd, header, sizeof header, headerAt) || Little(header, 4) != kLocalHeaderSignature) return false;
    dataOffset = headerAt + kLocalHeaderSize + Little(header + 26, 2) + Little(header + 28, 2);
    return true;
}

}  // namespace

namespace {

// The archive's file seen from the archive's own start, and up to the end
// of its end record: the library then counts every offset, the zip64 end
// record's among them, from there, and finds the end record however long
// the comment after it is. It is handed an ArchiveView in place of a file
// name.
struct ArchiveView {
    const char* path;
    uint64_t start;
    uint64_t end;  // in the file
};
struct ViewStream {
    FILE* file;
    uint64_t start;
    uint64_t end;
};

voidpf ViewOpen(voidpf, const void* name, int) {
    const auto* view = static_cast<const ArchiveView*>(name);
    FILE* file = std::fopen(view->path, "rbe");
    if (!file) return nullptr;
    auto* stream = new (std::nothrow) ViewStream{file, view->start, view->end};
    if (!stream) std::fclose(file);
    return stream;
}
uLong ViewRead(voidpf, voidpf stream, void* buffer, uLong size) {
    const auto* view = static_cast<ViewStream*>(stream);
    const off_t at = ::ftello(view->file);
    if (at < 0 || static_cast<uint64_t>(at) >= view->end) return 0;
    const uint64_t left = view->end - static_cast<uint64_t>(at);
    return static_cast<uLong>(std::fread(buffer, 1, static_cast<size_t>(std::min<uint64_t>(size, left)), view->file));
}
uLong ViewWrite(voidpf, voidpf, const void*, uLong) { return 0; }
ZPOS64_T ViewTell(voidpf, voidpf stream) {
    const auto* view = static_cast<ViewStream*>(stream);
    const off_t at = ::ftello(view->file);
    return at < 0 || static_cast<uint64_t>(at) < view->start ? static_cast<ZPOS64_T>(-1)
                                                              : static_cast<ZPOS64_T>(at) - view->start;
}
long ViewSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    const auto* view = static_cast<ViewStream*>(stream);
    if (origin == ZLIB_FILEFUNC_SEEK_SET) {
        if (offset > static_cast<ZPOS64_T>(INT64_MAX) - view->start) return -1;
        return ::fseeko(view->file, static_cast<off_t>(offset + view->start), SEEK_SET);
    }
    if (origin == ZLIB_FILEFUNC_SEEK_END) {
        return ::fseeko(view->file, static_cast<off_t>(view->end) + static_cast<off_t>(offset), SEEK_SET);
    }
    return ::fseeko(view->file, static_cast<off_t>(offset), SEEK_CUR);
}
int ViewClose(voidpf, voidpf stream) {
    auto* view = static_cast<ViewStream*>(stream);
    const int status = std::fclose(view->file);
    delete view;
    return status;
}
int ViewError(voidpf, voidpf stream) { return std::ferror(static_cast<ViewStream*>(stream)->file); }

ZipRecordSource* installedRecordSource = nullptr;

int CurrentFileInfo(unzFile zip, unz_file_info64& info, char* name, unsigned long nameSize) {
    if (installedRecordSource) return installedRecordSource->CurrentFileInfo(zip, &info, name, nameSize);
    return unzGetCurrentFileInfo64(zip, &info, name, nameSize, nullptr, 0, nullptr, 0);
}

// The current entry's record as the library gives it, with its name whole,
// of any length: the buffer holds the longest a record can give, so one
// call reads it. False when the record cannot be read.
bool ReadRecord(unzFile zip, ZipEntryInfo& entry) {
    thread_local std::vector<char> name(kLongestName + 1);
    unz_file_info64 info;
    if (CurrentFileInfo(zip, info, name.data(), static_cast<unsigned long>(name.size())) != UNZ_OK ||
        info.size_filename > kLongestName)
        return false;
    entry = ZipEntryInfo();
    entry.name.assign(name.data(), info.size_filename);
    entry.crc = static_cast<uint32_t>(info.crc);
    entry.method = static_cast<uint32_t>(info.compression_method);
    entry.flags = static_cast<uint32_t>(info.flag);
    return true;
}

// ---- the listings of archives ----------------------------------------------

// What tells a file from another at the same path, or from itself changed.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec changed{};
    timespec modified{};

    bool operator==(const FileIdentity& other) const {
        return device == other.device && inode == other.inode && size == other.size &&
               changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec &&
               modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
    }
};

bool IdentityOf(const std::string& path, FileIdentity& identity) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return false;
    identity.device = status.st_dev;
    identity.inode = status.st_ino;
    identity.size = status.st_size;
    identity.changed = status.st_ctim;
    identity.modified = status.st_mtim;
    return true;
}

// An archive's entries in archive order, each with where its record is.
struct ZipListing {
    static constexpr std::string_view kPlaceMark = "|#";

    std::string path;
    FileIdentity identity;
    bool identified = false;
    std::vector<std::string> names;
    std::vector<unz64_file_pos> positions;
    // The first entry of each name; the views are of `names`, which is not
    // changed once the listing is made.
    std::unordered_map<std::string_view, size_t> firstOfName;

    // The place of the entry a reference leads to (see ZipEntryReferences);
    // npos when it leads to none.
    size_t Find(std::string_view reference) const {
        const size_t mark = reference.rfind(kPlaceMark);
        if (mark != std::string_view::npos) {
            const std::string_view digits = reference.substr(mark + kPlaceMark.size());
            size_t place = 0;
            bool number = !digits.empty() && digits.size() <= 18 && digits[0] != '0';
            for (const char c : digits) {
                number = number && c >= '0' && c <= '9';
                if (number) place = place * 10 + static_cast<size_t>(c - '0');
            }
            if (number && place <= names.size() && NamedBy(names[place - 1], reference.substr(0, mark)))
                return place - 1;
        }
        const auto found = firstOfName.find(reference);
        return found == firstOfName.end() ? std::string_view::npos : found->second;
    }
    // What leads to the entry at `place`: its name, or where the name leads
    // elsewhere (an earlier entry has it) or holds a NUL (a path given on a
    // command line cannot, and gives it as shown), the name and its place.
    // The NUL stays in the reference: a path carries it as the escape of
    // byte 0 (see PathToWide), which shows as "\x00", so that the path a
    // message shows is the one given to reach the entry.
    std::string Reference(size_t place) const {
        const std::string& name = names[place];
        if (!HoldsNul(name) && Find(name) == place) return name;
        return name + std::string(kPlaceMark) + std::to_string(place + 1);
    }

    static bool HoldsNul(std::string_view name) { return name.find('\0') != std::string_view::npos; }
    // Whether a reference's name part names this entry's name: as it stands,
    // or, when the name holds a NUL, as shown.
    static bool NamedBy(const std::string& name, std::string_view given) {
        return name == given || (HoldsNul(name) && ShownPath(name) == given);
    }

    // What is wrong with the archive's central directory; empty when it is sound.
    std::string damage;
};

// Walks the central directory through the library, holding each record
// against the end record and the archive itself: the walk ends only after
// as many entries as the end record gives, each record where the one
// before ends, the last one where the directory ends; no entry's data
// (with its local header) shares bytes with another's, as an archive made
// to inflate one entry many times over has them.
std::string CheckedWalk(unzFile zip, const std::string& path, ZipListing& listing) {
    std::wstring refusal;
    const int fd = OpenRegularFile(path, refusal);
    if (fd < 0) return WideToUtf8(refusal);
    ArchivePlace place;
    std::string reason;
    if (!PlaceArchive(fd, place, reason)) {
        ::close(fd);
        return reason;
    }
    struct Span {
        uint64_t start;
        uint64_t end;
        size_t entry;
    };
    std::vector<Span> spans;
    const std::string count = " of the " + std::to_string(place.entries) + " its end record gives";
    const uint64_t directoryEnd = place.directoryOffset + place.directorySize;
    // The directory as it stands in the file, with the end records after it,
    // and the first entry (1 for the first) whose local header or data the
    // end record places inside them.
    const uint64_t directoryInFile = place.prefix + place.directoryOffset;
    const uint64_t directoryInFileEnd = place.endRecord + kEndRecordSize;
    size_t overlapsDirectory = 0;
    uint64_t next = place.directoryOffset;
    ZipEntryInfo entry;
    for (uint64_t i = 0; i < place.entries && reason.empty(); ++i) {
        const int status = i == 0 ? unzGoToFirstFile(zip) : unzGoToNextFile(zip);
        if (status == UNZ_END_OF_LIST_OF_FILE) {
            reason = "its central directory ends after " + std::to_string(i) + count;
            break;
        }
        unz64_file_pos position{};
        EntryExtent extent;
        // A record that lacks a zip64 value has its size all the same: the
        // entry is refused when it is read, the walk goes on.
        std::string entryFault;
        if (status != UNZ_OK || unzGetFilePos64(zip, &position) != UNZ_OK || !ReadRecord(zip, entry) ||
            unzGetOffset64(zip) != next ||
            (!ReadCentralRecord(fd, place.prefix, next, entry.name, extent, entryFault) && extent.recordSize == 0)) {
            reason = "the central record of its entry " + std::to_string(i + 1) + count + " cannot be read";
            break;
        }
        if (extent.recordSize > directoryEnd - next) {
            reason = "its central directory is cut inside the record of its entry " + std::to_string(i + 1) + count;
            break;
        }
        next += extent.recordSize;
        // An entry whose local header cannot be read is refused when it is
        // read; it holds no bytes another could share. Where its header
        // stands is held against the directory all the same. An entry whose
        // data runs on into the directory is refused here too, as unzip
        // refuses it: a deflated stream that ends before its compressed size
        // would otherwise read whole over the directory's bytes.
        uint64_t dataOffset = 0;
        if (entryFault.empty()) {
            uint64_t end = extent.localHeader > UINT64_MAX - kLocalHeaderSize ? UINT64_MAX
                                                                               : extent.localHeader + kLocalHeaderSize;
            if (FindEntryData(fd, extent.localHeader, dataOffset)) {
                end = extent.compressedSize > UINT64_MAX - dataOffset ? UINT64_MAX
                                                                      : dataOffset + extent.compressedSize;
                spans.push_back({extent.localHeader, end, listing.names.size()});
            }
            if (!overlapsDirectory && extent.localHeader < directoryInFileEnd && end > directoryInFile)
                overlapsDirectory = listing.names.size() + 1;
        }
        listing.names.push_back(std::move(entry.name));
        listing.positions.push_back(position);
    }
    ::close(fd);
    if (!reason.empty()) return reason;
    if (next != directoryEnd)
        return "its central directory of " + Bytes(place.directorySize) + " holds more than the records of the " +
               std::to_string(place.entries) + " entries its end record gives (" +
               Bytes(next - place.directoryOffset) + ")";
    if (overlapsDirectory)
        return "its end record places the central directory (" + Bytes(place.directorySize) + " at offset " +
               std::to_string(place.directoryOffset) + ") over the data of its entry \"" +
               ShownPath(listing.names[overlapsDirectory - 1]) + "\": they share bytes of the archive";
    // Of two entries that start together, the one earlier in the archive is named first.
    std::sort(spans.begin(), spans.end(),
              [](const Span& a, const Span& b) { return a.start < b.start || (a.start == b.start && a.entry < b.entry); });
    const Span* reaching = nullptr;  // the span reaching furthest so far
    for (const Span& span : spans) {
        if (reaching && span.start < reaching->end)
            return "its entries \"" + ShownPath(listing.names[reaching->entry]) + "\" and \"" +
                   ShownPath(listing.names[span.entry]) + "\" overlap: their data share bytes of the archive";
        if (!reaching || span.end > reaching->end) reaching = &span;
    }
    return std::string();
}

std::shared_ptr<const ZipListing> ListEntries(unzFile zip, const std::string& path) {
    auto listing = std::make_shared<ZipListing>();
    listing->path = path;
    listing->identified = IdentityOf(path, listing->identity);
    listing->damage = CheckedWalk(zip, path, *listing);
    // A damaged archive leads to no entry.
    if (!listing->damage.empty()) {
        listing->names.clear();
        listing->positions.clear();
    }
    for (size_t i = 0; i < listing->names.size(); ++i) listing->firstOfName.emplace(listing->names[i], i);
    return listing;
}

// The listings kept, the latest first: a few archives, so that a merge of
// several containers lists each once.
constexpr size_t kListingsKept = 4;
std::mutex listingsMutex;
std::list<std::shared_ptr<const ZipListing>> keptListings;

// The listing of the archive at path: the one kept while the file is as it
// was when listed (`fromKept` then set), else one made now and kept.
std::shared_ptr<const ZipListing> Listing(unzFile zip, const std::string& path, bool renew, bool& fromKept) {
    fromKept = false;
    FileIdentity identity;
    const bool identified = IdentityOf(path, identity);
    if (identified && !renew) {
        std::lock_guard<std::mutex> lock(listingsMutex);
        for (auto it = keptListings.begin(); it != keptListings.end(); ++it) {
            if ((*it)->path != path || !(*it)->identified || !((*it)->identity == identity)) continue;
            std::shared_ptr<const ZipListing> found = *it;
            keptListings.splice(keptListings.begin(), keptListings, it);
            fromKept = true;
            return found;
        }
    }
    std::shared_ptr<const ZipListing> listing = ListEntries(zip, path);
    // A file that changed while it was listed is not kept: its listing may
    // mix the two.
    if (identified && listing->identified && listing->identity == identity) {
        std::lock_guard<std::mutex> lock(listingsMutex);
        keptListings.remove_if([&path](const auto& kept) { return kept->path == path; });
        keptListings.push_front(listing);
        if (keptListings.size() > kListingsKept) keptListings.pop_back();
    }
    return listing;
}

}  // namespace

ZipRecordSource* SetZipRecordSource(ZipRecordSource* source) {
    ZipRecordSource* previous = installedRecordSource;
    installedRecordSource = source;
    return previous;
}

std::unique_ptr<ZipEntryReader> OpenCurrentZipEntry(void* archive, const std::string& archivePath) {
    unzFile zip = static_cast<unzFile>(archive);
    ZipEntryInfo entry;
    if (!ReadRecord(zip, entry)) return nullptr;
    entry.recordOffset = unzGetOffset64(zip);
    return std::make_unique<ZipEntryReader>(archivePath, entry);
}

std::string CurrentZipEntryName(void* archive) {
    ZipEntryInfo entry;
    return ReadRecord(static_cast<unzFile>(archive), entry) ? entry.name : std::string();
}

namespace {

// What leads to each entry that `keep` takes by its name, in archive order.
template <typename Keep>
std::vector<std::string> EntryReferences(void* archive, const std::string& archivePath, Keep keep) {
    bool fromKept = false;
    const std::shared_ptr<const ZipListing> listing = Listing(static_cast<unzFile>(archive), archivePath, false, fromKept);
    std::vector<std::string> references;
    for (size_t place = 0; place < listing->names.size(); ++place)
        if (keep(listing->names[place])) references.push_back(listing->Reference(place));
    return references;
}

}  // namespace

std::vector<std::string> ZipEntryReferences(void* archive, const std::string& archivePath) {
    return EntryReferences(archive, archivePath, [](const std::string&) { return true; });
}

std::vector<std::string> ZipModelReferences(void* archive, const std::string& archivePath) {
    return EntryReferences(archive, archivePath, IsIfcEntryName);
}

std::vector<std::string> ZipOneModelReferences(void* archive, const std::string& archivePath) {
    std::vector<std::string> models = ZipModelReferences(archive, archivePath);
    if (!models.empty()) return models;
    bool fromKept = false;
    const std::shared_ptr<const ZipListing> listing = Listing(static_cast<unzFile>(archive), archivePath, false, fromKept);
    for (size_t place = 0; place < listing->names.size(); ++place) {
        const std::string& name = listing->names[place];
        if (!name.empty() && name.back() != '/' && !IsArchiveEntryName(name)) return {listing->Reference(place)};
    }
    return {};
}

std::string ZipEntryReference(void* archive, const std::string& archivePath, const std::string& reference) {
    bool fromKept = false;
    const std::shared_ptr<const ZipListing> listing = Listing(static_cast<unzFile>(archive), archivePath, false, fromKept);
    const size_t place = listing->Find(reference);
    return place == std::string_view::npos ? std::string() : listing->Reference(place);
}

bool GoToZipEntry(void* archive, const std::string& archivePath, const std::string& reference) {
    unzFile zip = static_cast<unzFile>(archive);
    bool fromKept = false;
    for (bool renew = false;; renew = true) {
        const std::shared_ptr<const ZipListing> listing = Listing(zip, archivePath, renew, fromKept);
        const size_t place = listing->Find(reference);
        // The record there must still be the one listed; a kept listing that
        // does not hold the entry, or sends elsewhere, is made again once.
        if (place != std::string_view::npos && unzGoToFilePos64(zip, &listing->positions[place]) == UNZ_OK &&
            (!fromKept || CurrentZipEntryName(zip) == listing->names[place]))
            return true;
        if (!fromKept) return false;
    }
}

void* OpenZipArchive(const std::string& path, std::string& reason) {
    reason.clear();
    std::wstring refusal;
    const int fd = OpenRegularFile(path, refusal);
    if (fd < 0) {
        reason = WideToUtf8(refusal);
        return nullptr;
    }
    ArchivePlace place;
    const bool placed = PlaceArchive(fd, place, reason);
    ::close(fd);
    if (!placed) return nullptr;
    unzFile zip = nullptr;
    // The library says only that it could not open the archive; memory it
    // could not get leaves ENOMEM behind, which a damaged directory does not.
    errno = 0;
    if (place.zip64FromArchiveStart || place.commented) {
        // The library counts the zip64 end record from the file's start, or
        // looks for the end record less far back than a long comment may put
        // it (with a zip64 end record, not even as far as its own reach for
        // a plain one): it is shown the file from the archive's start to the
        // end record's end.
        zlib_filefunc64_def functions{};
        functions.zopen64_file = ViewOpen;
        functions.zread_file = ViewRead;
        functions.zwrite_file = ViewWrite;
        functions.ztell64_file = ViewTell;
        functions.zseek64_file = ViewSeek;
        functions.zclose_file = ViewClose;
        functions.zerror_file = ViewError;
        const ArchiveView view{path.c_str(), place.zip64FromArchiveStart ? place.prefix : 0,
                               place.endRecord + kEndRecordSize};
        zip = unzOpen2_64(&view, &functions);
    } else {
        zip = unzOpen64(path.c_str());
    }
    if (!zip) {
        // The library takes an end record at the file's start (an archive
        // of no entry, its end record alone) for none at all.
        reason = errno == ENOMEM       ? "not enough memory to read its central directory"
                 : place.entries == 0 ? "it holds no entry"
                                      : "its central directory cannot be read";
        return nullptr;
    }
    // Its entries are listed now, so that a damaged directory refuses the
    // archive before any entry of it is read.
    bool fromKept = false;
    const std::shared_ptr<const ZipListing> listing = Listing(zip, path, false, fromKept);
    if (!listing->damage.empty()) {
        reason = listing->damage;
        unzClose(zip);
        return nullptr;
    }
    return zip;
}

namespace {

bool EndsInLowerCase(std::string_view name, std::string_view ending) {
    if (name.size() < ending.size()) return false;
    name.remove_prefix(name.size() - ending.size());
    for (size_t i = 0; i < ending.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(name[i])) != ending[i]) return false;
    return true;
}

}  // namespace

bool IsIfcEntryName(const std::string& name) { return EndsInLowerCase(name, ".ifc"); }

bool IsArchiveEntryName(const std::string& name) {
    std::string_view named = name;
    const size_t mark = named.rfind(ZipListing::kPlaceMark);
    if (mark != std::string_view::npos && mark + ZipListing::kPlaceMark.size() < named.size() &&
        named.find_first_not_of("0123456789", mark + ZipListing::kPlaceMark.size()) == std::string_view::npos)
        named = named.substr(0, mark);
    return EndsInLowerCase(named, ".ifczip") || EndsInLowerCase(named, ".pkz") || EndsInLowerCase(named, ".zip");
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
    if (!Locate()) return;
    if (entry.method == Z_DEFLATED) {
        auto* z = new (std::nothrow) z_stream{};
        const int status = z ? inflateInit2(z, -MAX_WBITS) : Z_MEM_ERROR;
        if (status != Z_OK) {
            delete z;
            Fail(status == Z_MEM_ERROR ? "not enough memory to inflate it"
                                       : "the zlib library cannot inflate it (" + std::to_string(status) + ")");
            return;
        }
        stream = z;
    }
    crc = crc32(0L, Z_NULL, 0);
    open = true;
}

bool ZipEntryReader::Locate() {
    ArchivePlace place;
    std::string reason;
    if (!PlaceArchive(fd, place, reason)) return Fail("the archive cannot be read: " + reason);
    EntryExtent extent;
    if (!ReadCentralRecord(fd, place.prefix, entry.recordOffset, entry.name, extent, reason)) return Fail(reason);
    compressedSize = extent.compressedSize;
    uncompressedSize = extent.uncompressedSize;
    if (!FindEntryData(fd, extent.localHeader, dataOffset)) return Fail("its local header cannot be read");
    // Stored data is its own size: two sizes that differ say one of them
    // is wrong, and which cannot be known.
    if (entry.method == 0 && compressedSize != uncompressedSize)
        return Fail("it is stored, yet the archive gives it " + Bytes(compressedSize) + " as stored and " +
                    Bytes(uncompressedSize) + " as its size");
    return true;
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
    count = static_cast<size_t>(std::min<uint64_t>(compressedSize - compressedTaken, count));
    if (count == 0 || dataOffset + compressedTaken > static_cast<uint64_t>(INT64_MAX) - count) return 0;
    ssize_t n;
    do {
        n = ::pread(fd, out, count, static_cast<off_t>(dataOffset + compressedTaken));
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
    if (delivered != uncompressedSize)
        return Fail("it holds " + Bytes(delivered) + " where the archive gives " + Bytes(uncompressedSize));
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
        if (compressedTaken == compressedSize) return CheckEnd() ? 0 : -1;
        produced = ReadData(out, count);
        if (produced == 0) {
            Fail("its data ends after " + Bytes(delivered) + " of " + Bytes(uncompressedSize));
            return -1;
        }
    } else {
        // Inflated data past the size the archive gives is refused at its
        // first byte: a record that lies costs no more than it says.
        const uint64_t allowed = uncompressedSize - delivered;
        if (allowed < count) count = static_cast<size_t>(allowed) + 1;
        auto* z = static_cast<z_stream*>(stream);
        z->next_out = out;
        z->avail_out = static_cast<uInt>(count);
        while (z->avail_out > 0) {
            if (z->avail_in == 0) {
                if (!FillInput()) {
                    Fail("its data ends after " + Bytes(delivered + (count - z->avail_out)) + " of " +
                         Bytes(uncompressedSize));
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
            // zlib takes its window on the first data it inflates: memory
            // that runs out then is no fault of the archive.
            if (status == Z_MEM_ERROR) {
                Fail("not enough memory to inflate it after " + Bytes(delivered + (count - z->avail_out)) + " of " +
                     Bytes(uncompressedSize));
                break;
            }
            if (status != Z_OK && status != Z_BUF_ERROR) {
                Fail("its data is damaged after " + Bytes(delivered + (count - z->avail_out)) + " of " +
                     Bytes(uncompressedSize));
                break;
            }
        }
        produced = count - z->avail_out;
        if (!failed && delivered + produced > uncompressedSize)
            Fail("it holds more than the " + Bytes(uncompressedSize) + " the archive gives: " +
                 Bytes(delivered + produced) + " inflated from " + std::to_string(compressedTaken - z->avail_in) +
                 " of its " + Bytes(compressedSize) + " compressed");
    }
    crc = crc32(crc, out, static_cast<uInt>(produced));
    delivered += produced;
    if (failed) return -1;
    if (streamEnded && !CheckEnd()) return -1;
    return static_cast<int64_t>(produced);
}

}  // namespace FileStream
