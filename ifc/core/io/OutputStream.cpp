#include "ifc/core/io/OutputStream.h"

#include <fcntl.h>
#include <minizip/ioapi.h>
#include <minizip/zip.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "ifc/core/services/Log.h"
#include "ifc/core/services/Utilities.h"

namespace FileStream {

namespace {

constexpr uint64_t kLogChunkSize = 1024;
constexpr uint64_t kLogTailSize = 200;
constexpr uint64_t kZipChunkSize = 1048576;
constexpr uint64_t kZipTailSize = 10;
// Version made by: NTFS host, zip format 4.5.
constexpr uLong kZipVersionMadeBy = 2605;
// General purpose flag bit 11: the entry name is UTF-8.
constexpr uLong kZipUtf8NameFlag = 0x800;

// The entry's modification time: the local time of writing, as zip
// archives keep it (years before 1980 cannot be held and are clamped).
zip_fileinfo EntryInfoNow() {
    zip_fileinfo info{};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) return info;
    info.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec > 59 ? 59 : local.tm_sec);
    info.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
    info.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
    info.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
    info.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon);
    info.tmz_date.tm_year = static_cast<uInt>(std::max(local.tm_year + 1900, 1980));
    return info;
}

std::filesystem::path ToFsPath(const std::wstring& path) {
    const std::string utf8 = PathFromWide(path);
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

size_t WideLength(const wchar_t* text) {
    size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

// A failed write, told with the file and the system's reason: the first
// thing a user needs to act on it (a full disk, a lost device).
std::wstring WriteFailure(const wchar_t* text, const std::wstring& path, int error) {
    std::wstring message = text;
    if (!path.empty()) message += L" " + ShownPath(path);
    if (error != 0) message += L" (" + Utf8ToWide(std::strerror(error)) + L")";
    return message;
}

}  // namespace

std::wstring NoMemoryToWrite(const std::wstring& path) { return L"Not enough memory to write the file " + ShownPath(path); }

// ---------------------------------------------------------------------------
// The buffer shared by every stream

BufferedOutputStream::~BufferedOutputStream() {
    delete[] buffer;
    buffer = nullptr;
}

void BufferedOutputStream::Report(const std::string& key, const std::wstring& text) {
    if (messageCallback != nullptr) messageCallback(key, text, 0);
}

bool BufferedOutputStream::AllocateBuffer(uint64_t chunk, uint64_t tail, const std::wstring& filePath) {
    unsigned char* storage = new (std::nothrow) unsigned char[chunk + tail];
    if (storage == nullptr) {
        bufferRefused = true;
        Report(std::string(), NoMemoryToWrite(filePath));
        chunkSize = 0;
        tailSize = 0;
        length = 0;
        return false;
    }
    delete[] buffer;
    buffer = storage;
    chunkSize = chunk;
    tailSize = tail;
    length = 0;
    return true;
}

void BufferedOutputStream::FlushIfFull() {
    if (buffer == nullptr || static_cast<uint64_t>(length) < chunkSize + tailSize) return;
    errno = 0;
    if (!WriteChunk(buffer, static_cast<size_t>(length - static_cast<int64_t>(tailSize)))) {
        // Output with a hole is worthless: stop here and let the writer
        // discard the file instead of going on.
        const int error = errno;
        ++writeErrors;
        open = false;
        Report(std::string(), WriteFailure(failureText, path, error) + FailureDetail());
        throw WriteError(failureError);
    }
    std::memmove(buffer, buffer + chunkSize, tailSize);
    length = static_cast<int64_t>(tailSize);
}

void BufferedOutputStream::AppendFlushing(const char* bytes, size_t count) {
    if (!open || buffer == nullptr) return;
    const uint64_t capacity = chunkSize + tailSize;
    while (count > 0) {
        BufferedOutputStream::FlushIfFull();
        const size_t room = static_cast<size_t>(capacity - static_cast<uint64_t>(length));
        const size_t n = std::min(room, count);
        std::memcpy(buffer + length, bytes, n);
        length += static_cast<int64_t>(n);
        bytes += n;
        count -= n;
        BufferedOutputStream::FlushIfFull();
    }
}

template <class Char>
void BufferedOutputStream::AppendLowBytes(const Char* text, size_t count) {
    if (!open || buffer == nullptr) return;
    const uint64_t capacity = chunkSize + tailSize;
    while (count > 0) {
        BufferedOutputStream::FlushIfFull();
        const size_t room = static_cast<size_t>(capacity - static_cast<uint64_t>(length));
        const size_t n = std::min(room, count);
        unsigned char* out = buffer + length;
        for (size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(text[i] & 0xFF);
        length += static_cast<int64_t>(n);
        text += n;
        count -= n;
        BufferedOutputStream::FlushIfFull();
    }
}

bool BufferedOutputStream::WriteString(const std::string& text) {
    Append(text.data(), text.size());
    return true;
}

bool BufferedOutputStream::WriteCString(const char* text) {
    Append(text, std::strlen(text));
    return true;
}

bool BufferedOutputStream::WriteWideString(const std::wstring& text) {
    AppendLowBytes(text.data(), text.size());
    return true;
}

bool BufferedOutputStream::WriteWideCString(const wchar_t* text) {
    AppendLowBytes(text, WideLength(text));
    return true;
}

void BufferedOutputStream::Move(int delta) {
    const int64_t target = length + delta;
    if (target < 0) throw std::runtime_error(kMoveBelowZeroError);
    if (static_cast<uint64_t>(target) > chunkSize + tailSize) throw std::runtime_error(kMoveBeyondEndError);
    length = target;
    if (open) FlushIfFull();
}

// ---------------------------------------------------------------------------
// A C file behind the buffer

// A C file on a descriptor the caller opened; the descriptor is closed when
// no file can be made of it. Null for a descriptor of -1.
static std::FILE* AdoptDescriptor(int descriptor, const char* mode) {
    if (descriptor < 0) return nullptr;
    std::FILE* adopted = ::fdopen(descriptor, mode);
    if (adopted == nullptr) {
        const int error = errno;
        ::close(descriptor);
        errno = error;
    }
    return adopted;
}

bool BufferedFileStreamBase::WriteChunk(const unsigned char* bytes, size_t count) {
    return WriteToFile(bytes, count);
}

void BufferedFileStreamBase::MoveOnWhenFull(std::unique_ptr<OwnFileMover> next) {
    mover = std::move(next);
    fileBytes = 0;
    if (file != nullptr && std::fflush(file) == 0) {
        const off_t end = ::lseek(::fileno(file), 0, SEEK_END);
        if (end > 0) fileBytes = static_cast<uint64_t>(end);
    }
}

std::wstring BufferedFileStreamBase::FailureDetail() const {
    return fullFolders.empty() ? std::wstring() : L"; none of the folders tried had room for it: " + fullFolders;
}

bool BufferedFileStreamBase::WriteToFile(const unsigned char* bytes, size_t count) {
    for (;;) {
        if (file == nullptr) return false;
        errno = 0;
        if (!mover) {
            if (std::fwrite(bytes, 1, count, file) == count) return true;
            foundNoRoom = errno == ENOSPC || errno == EDQUOT;
            return false;
        }
        // Each write reaches the file before the next, so that what is in
        // the file is known when the file has to move.
        if (std::fwrite(bytes, 1, count, file) == count && std::fflush(file) == 0) {
            fileBytes += count;
            return true;
        }
        const int error = errno;
        if ((error != ENOSPC && error != EDQUOT) || !MoveToNextPlace()) {
            foundNoRoom = error == ENOSPC || error == EDQUOT;
            errno = error;
            return false;
        }
    }
}

namespace {

// Copies the first count bytes of the file open at from to the file open at
// to; false, errno set, when they did not all get there.
bool CopyStart(int from, int to, uint64_t count) {
    unsigned char block[65536];
    uint64_t done = 0;
    while (done < count) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof block, count - done));
        const ssize_t got = ::pread(from, block, want, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got == 0) errno = EIO;
            return false;
        }
        for (ssize_t put = 0; put < got;) {
            const ssize_t n = ::write(to, block + put, static_cast<size_t>(got - put));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            put += n;
        }
        done += static_cast<uint64_t>(got);
    }
    return true;
}

}  // namespace

bool BufferedFileStreamBase::MoveToNextPlace() {
    const std::wstring leftFolder = path.substr(0, path.find_last_of(L'/') + 1);
    const int reason = errno;
    auto addFull = [this](const std::wstring& folder, const std::string& why) {
        if (!fullFolders.empty()) fullFolders += L", ";
        fullFolders += ShownPath(folder.empty() ? std::wstring(L".") : folder) + L" (" + Utf8ToWide(why.c_str()) + L")";
    };
    addFull(leftFolder, std::strerror(reason));
    for (;;) {
        OwnFilePlace place = mover->Next();
        for (const OwnFilePlace::Refusal& refusal : place.refusals) addFull(PathToWide(refusal.folder), refusal.reason);
        if (place.descriptor < 0) return false;
        if (!CopyStart(::fileno(file), place.descriptor, fileBytes)) {
            // That folder is short of room as well: its file goes.
            const int error = errno;
            ::close(place.descriptor);
            ::unlink(place.path.c_str());
            const size_t separator = place.path.find_last_of('/');
            addFull(PathToWide(separator == std::string::npos ? std::string() : place.path.substr(0, separator + 1)),
                    std::strerror(error));
            continue;
        }
        BeforeMove();
        // What the C library still holds for the full file is written again
        // below; closing that file may fail for it, which is no loss.
        const std::string left = PathFromWide(path);
        std::fclose(file);
        file = nullptr;
        ::unlink(left.c_str());
        file = AdoptDescriptor(place.descriptor, "ab");
        path = PathToWide(place.path);
        if (file == nullptr) return false;
        AfterMove();
        mover->Moved(place);
        return true;
    }
}

// The first tailSize bytes become tailSize - 1 spaces and a line feed, so
// that taking back bytes right after a reset stays inside harmless text.
void BufferedFileStreamBase::WriteFiller() {
    if (buffer == nullptr || tailSize == 0) return;
    std::memset(buffer, ' ', tailSize - 1);
    buffer[tailSize - 1] = '\n';
}

bool BufferedFileStreamBase::WriteOut(size_t count) {
    if (file == nullptr || buffer == nullptr || count == 0) return true;
    if (!WriteToFile(buffer, count)) {
        ++writeErrors;
        Report(std::string(), WriteFailure(L"Could not write to file", path, errno) + FailureDetail());
        return false;
    }
    return true;
}

bool BufferedFileStreamBase::CloseFile() {
    if (file == nullptr) return true;
    const bool closed = std::fclose(file) == 0;
    const int error = errno;
    file = nullptr;
    if (!closed) {
        // Data still held by the C library could not reach the disk.
        ++writeErrors;
        Report(std::string(), WriteFailure(L"Could not write to file", path, error));
    }
    return closed;
}

bool BufferedFileStreamBase::Write(const unsigned char* bytes, size_t count) {
    if (file == nullptr) return false;
    if (!WriteToFile(bytes, count)) {
        ++writeErrors;
        Report(std::string(), WriteFailure(L"Could not write to file", path, errno) + FailureDetail());
        return false;
    }
    return true;
}

bool BufferedFileStreamBase::IsEof() const {
    return file == nullptr || std::feof(file) != 0;
}

// ---------------------------------------------------------------------------
// Plain output file

OutpoutFileStream::OutpoutFileStream(const std::wstring& filePath, MessageCallback callback, uint64_t chunk,
                                     uint64_t tail) {
    file = std::fopen(PathFromWide(filePath).c_str(), "wb");
    Start(filePath, callback, chunk, tail);
}

OutpoutFileStream::OutpoutFileStream(int descriptor, const std::wstring& filePath, MessageCallback callback,
                                     uint64_t chunk, uint64_t tail) {
    file = AdoptDescriptor(descriptor, "wb");
    Start(filePath, callback, chunk, tail);
}

void OutpoutFileStream::Start(const std::wstring& filePath, MessageCallback callback, uint64_t chunk, uint64_t tail) {
    messageCallback = callback;
    if (file == nullptr) {
        Report("could_not_open_file", L". File path: " + ShownPath(filePath));
        return;
    }
    if (!AllocateBuffer(chunk, tail, filePath)) {
        // The empty file this stream just created is of no use to anybody.
        CloseFile();
        std::error_code ignored;
        std::filesystem::remove(ToFsPath(filePath), ignored);
        return;
    }
    path = filePath;
    open = true;
    WriteFiller();
}

OutpoutFileStream::~OutpoutFileStream() {
    Close();
}

bool OutpoutFileStream::Close() {
    if (open) {
        WriteOut(static_cast<size_t>(length));
        WriteFiller();
        length = static_cast<int64_t>(tailSize);
        open = false;
    }
    CloseFile();
    return !path.empty() && writeErrors == 0;
}

// ---------------------------------------------------------------------------
// Log file

// Commits a file to disk on a thread of its own. Requests that arrive while
// a commit runs are served by one more commit, which covers them all.
class DiskCommitter {
public:
    explicit DiskCommitter(int descriptor) : descriptor(descriptor), worker([this] { Run(); }) {}
    // Makes the commit still asked for, then stops.
    ~DiskCommitter() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_one();
        worker.join();
    }
    DiskCommitter(const DiskCommitter&) = delete;
    DiskCommitter& operator=(const DiskCommitter&) = delete;

    // Asks for a commit of everything written so far; false when an earlier
    // commit failed.
    bool Request() {
        std::lock_guard<std::mutex> lock(mutex);
        pending = true;
        wake.notify_one();
        return !failed;
    }

private:
    void Run() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return pending || stopping; });
            if (!pending) return;
            pending = false;
            lock.unlock();
            const bool committed = ::fsync(descriptor) == 0;
            lock.lock();
            if (!committed) failed = true;
        }
    }

    const int descriptor;
    std::mutex mutex;
    std::condition_variable wake;
    bool pending = false;
    bool stopping = false;
    bool failed = false;
    std::thread worker;  // last: it starts once the rest is ready
};

OutputLogFileStream::OutputLogFileStream(int descriptor, const std::wstring& filePath) {
    messageCallback = ShowLogStreamError;
    file = AdoptDescriptor(descriptor, "ab");
    if (file == nullptr) {
        Report("could_not_open_file", L"File path: " + ShownPath(filePath));
        return;
    }
    held = ::fcntl(::fileno(file), F_DUPFD_CLOEXEC, 0);
    if (!AllocateBuffer(kLogChunkSize, kLogTailSize, filePath)) return;
    path = filePath;
    open = true;
}

OutputLogFileStream::~OutputLogFileStream() {
    Close();
    if (held >= 0) ::close(held);
}

void OutputLogFileStream::StopCommits() { committer.reset(); }

void OutputLogFileStream::BeforeMove() {
    StopCommits();
    if (held >= 0) ::close(held);
    held = -1;
}

void OutputLogFileStream::AfterMove() { held = ::fcntl(::fileno(file), F_DUPFD_CLOEXEC, 0); }

bool OutputLogFileStream::Reopen() {
    if (path.empty()) {
        Report(std::string(), L"Reopen failed.");
        return false;
    }
    StopCommits();
    CloseFile();
    // Never opened by name again: the file held since it was made, as long
    // as its path still names it. Whatever stands there instead (a link,
    // another user's file put there since) is not written to.
    struct stat own {}, named {};
    const bool same = held >= 0 && ::fstat(held, &own) == 0 && ::lstat(PathFromWide(path).c_str(), &named) == 0 &&
                      own.st_dev == named.st_dev && own.st_ino == named.st_ino;
    file = AdoptDescriptor(same ? ::fcntl(held, F_DUPFD_CLOEXEC, 0) : -1, "ab");
    if (file == nullptr) {
        Report(std::string(), L"Reopen failed.");
        return false;
    }
    if (buffer == nullptr) {
        if (!AllocateBuffer(kLogChunkSize, kLogTailSize, path)) {
            CloseFile();
            return false;
        }
    } else if (static_cast<uint64_t>(length) >= chunkSize + tailSize) {
        // A failed flush left the buffer full; its bytes were reported lost.
        length = 0;
    }
    open = true;
    return true;
}

bool OutputLogFileStream::Flush() {
    if (file == nullptr || buffer == nullptr) return false;
    // Everything buffered goes out and the buffer starts empty again: the
    // log takes nothing back, so it keeps no tail that a later flush would
    // write a second time.
    bool ok = WriteOut(static_cast<size_t>(length));
    length = 0;
    if (std::fflush(file) != 0) ok = false;
    if (!committer) {
        try {
            committer = std::make_unique<DiskCommitter>(::fileno(file));
        } catch (const std::system_error&) {
            // No thread to be had: the commit is made here.
            return ::fsync(::fileno(file)) == 0 && ok;
        }
    }
    if (!committer->Request()) ok = false;
    return ok;
}

bool OutputLogFileStream::Close() {
    if (open) {
        WriteOut(static_cast<size_t>(length));
        delete[] buffer;
        buffer = nullptr;
        length = 0;
        open = false;
    }
    StopCommits();
    CloseFile();
    return !path.empty() && writeErrors == 0;
}

// ---------------------------------------------------------------------------
// Zip archive with one entry

OutputZipFileStream::OutputZipFileStream(const std::wstring& filePath, MessageCallback callback,
                                         const std::wstring& entryStem)
    : BufferedOutputStream(L"Could not write to zip file", kZipWriteError) {
    messageCallback = callback;
    path = filePath;
    Start(zipOpen2_64(PathFromWide(filePath).c_str(), APPEND_STATUS_CREATE, nullptr, nullptr), entryStem);
}

OutputZipFileStream::OutputZipFileStream(int descriptor, const std::wstring& filePath, MessageCallback callback,
                                         const std::wstring& entryStem)
    : BufferedOutputStream(L"Could not write to zip file", kZipWriteError) {
    messageCallback = callback;
    path = filePath;
    // The archive is written through the C file functions the library
    // brings, on the descriptor given instead of a file it opens by name.
    zlib_filefunc64_def functions;
    fill_fopen64_filefunc(&functions);
    functions.zopen64_file = [](voidpf, const void* given, int) -> voidpf {
        return AdoptDescriptor(*static_cast<const int*>(given), "wb");
    };
    Start(descriptor < 0 ? nullptr : zipOpen2_64(&descriptor, APPEND_STATUS_CREATE, nullptr, &functions), entryStem);
}

void OutputZipFileStream::Start(void* handle, const std::wstring& entryStem) {
    zipFile zip = static_cast<zipFile>(handle);
    if (zip == nullptr) {
        Report(std::string(), L"Could not open or create zip archive");
        return;
    }
    archive = zip;
    const std::wstring& filePath = path;

    entryName = PathFromWide(entryStem.empty() ? GetFileStem(filePath) : entryStem) + ".ifc";
    // Marked UTF-8 only where it is: a name of other bytes (an old
    // system's Latin-1 name) is kept as those bytes, unmarked, as an
    // archive of such a system holds it; a reader that takes the mark at
    // its word would refuse the name otherwise.
    const bool asciiName =
        std::all_of(entryName.begin(), entryName.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    const bool utf8Name = !asciiName && IsUtf8(entryName);
    const zip_fileinfo info = EntryInfoNow();
    const int opened = zipOpenNewFileInZip4_64(zip, entryName.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                               Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                               Z_DEFAULT_STRATEGY, nullptr, 0, kZipVersionMadeBy,
                                               utf8Name ? kZipUtf8NameFlag : 0, 0);
    if (opened != ZIP_OK) {
        Report(std::string(), L"Could not open file in zip archive");
        // The archive this stream just created holds nothing useful.
        zipClose(zip, nullptr);
        archive = nullptr;
        std::error_code ignored;
        std::filesystem::remove(ToFsPath(filePath), ignored);
        return;
    }
    entryOpen = true;

    if (!AllocateBuffer(kZipChunkSize, kZipTailSize, filePath)) {
        CloseArchive();
        std::error_code ignored;
        std::filesystem::remove(ToFsPath(filePath), ignored);
        return;
    }
    open = true;
}

OutputZipFileStream::~OutputZipFileStream() {
    Close();
}

bool OutputZipFileStream::WriteChunk(const unsigned char* bytes, size_t count) {
    if (archive == nullptr || !entryOpen) return false;
    while (count > 0) {
        const unsigned piece = static_cast<unsigned>(std::min<size_t>(count, 1u << 30));
        if (zipWriteInFileInZip(static_cast<zipFile>(archive), bytes, piece) != ZIP_OK) return false;
        bytes += piece;
        count -= piece;
    }
    return true;
}

bool OutputZipFileStream::CloseArchive() {
    bool ok = true;
    if (archive != nullptr) {
        if (entryOpen && zipCloseFileInZip(static_cast<zipFile>(archive)) != ZIP_OK) ok = false;
        entryOpen = false;
        if (zipClose(static_cast<zipFile>(archive), nullptr) != ZIP_OK) ok = false;
        archive = nullptr;
    }
    return ok;
}

bool OutputZipFileStream::Write(const unsigned char* bytes, size_t count) {
    errno = 0;
    if (!WriteChunk(bytes, count)) {
        ++writeErrors;
        Report(std::string(), WriteFailure(L"Could not write to zip file", path, errno));
        return false;
    }
    return true;
}

bool OutputZipFileStream::IsEof() const {
    return !entryOpen;
}

bool OutputZipFileStream::Close() {
    const bool wasUsable = archive != nullptr;
    if (open) {
        errno = 0;
        if (length > 0 && !WriteChunk(buffer, static_cast<size_t>(length))) {
            ++writeErrors;
            Report(std::string(), WriteFailure(L"Could not write to zip file", path, errno));
        }
        length = 0;
        open = false;
    }
    errno = 0;
    if (!CloseArchive()) {
        // A failed write already reported is not reported again when the
        // archive it broke cannot be closed either.
        if (writeErrors == 0) Report(std::string(), WriteFailure(L"Could not write to zip file", path, errno));
        ++writeErrors;
    }
    return wasUsable ? writeErrors == 0 : (writeErrors == 0 && !entryName.empty() && buffer != nullptr);
}

}  // namespace FileStream
