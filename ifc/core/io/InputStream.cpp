/*
 * Serves bytes from a plain file, from memory or from one zip entry through a single window: data
 * holds the buffer, position the next unread byte, filled the end. Consuming a byte only moves
 * position; the bytes from statementStart to position belong to the current statement but are
 * still in the buffer, so they are saved to statementText before a refill overwrites them or a
 * Close drops them. When the window is used up, the inline readers fall back to the virtual Peek
 * and Get, which refill it. A constructor that fails leaves open false, so IsOpen has to be asked
 * before reading.
 */
#include "ifc/core/io/InputStream.h"

#include <minizip/ioapi.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>
#include <vector>

#include "ifc/core/io/ZipEntry.h"
#include "ifc/core/services/Utilities.h"

namespace FileStream {

namespace {

void Report(MessageCallback callback, const std::wstring& text) {
    if (callback) callback(std::string(), text, 0);
}

// Gives null both for a size of 0 and for memory that cannot be had, since the non-throwing new
// returns null instead of raising; the constructors need one check for either case.
std::unique_ptr<unsigned char[]> AllocateBuffer(uint64_t size) {
    if (size == 0 || size > static_cast<uint64_t>(SIZE_MAX)) return nullptr;
    return std::unique_ptr<unsigned char[]>(new (std::nothrow) unsigned char[static_cast<size_t>(size)]);
}

unzFile ToArchive(void* handle) { return static_cast<unzFile>(handle); }

// Separates a path with nothing behind it from one that OpenRegularFile refused for what it is.
// stat follows links, so a link to a missing target counts as missing.
bool Exists(const std::wstring& path) {
    struct stat status {};
    return ::stat(PathFromWide(path).c_str(), &status) == 0;
}

// An .ifczip holds one model: the archive goes to it (see
// ZipOneModelReferences, which the host's scan follows too). One holding
// several models is refused, naming them: reading the first alone would
// leave the others out without a word.
bool GoToTheOneModel(unzFile zip, const std::string& archivePath, const std::wstring& path,
                     MessageCallback callback) {
    // Each model as a path names it: two of one name told apart by place.
    const std::vector<std::string> models = ZipOneModelReferences(zip, archivePath);
    // With five models the message names the first three and ends in " and 2 more".
    if (models.size() > 1) {
        constexpr size_t kNamesShown = 3;
        std::wstring shown;
        for (size_t i = 0; i < models.size() && i < kNamesShown; ++i)
            shown += (i ? L", " : L"") + ShownPath(PathToWide(models[i]));
        if (models.size() > kNamesShown) shown += L" and " + std::to_wstring(models.size() - kNamesShown) + L" more";
        Report(callback, L"The archive \"" + ShownPath(path) + L"\" holds " + std::to_wstring(models.size()) + L" IFC files (" +
                             shown + L"), but an .ifczip holds one model: it is not read.");
        return false;
    }
    // An archive without a model and one whose single model cannot be reached share the report
    // below; only the former gets the remark in brackets.
    if (models.size() == 1 && GoToZipEntry(zip, archivePath, models[0])) return true;
    Report(callback, L"Could not go to first file in zip archive: " + ShownPath(path) +
                         (models.empty() ? L" (it holds no IFC file)" : L""));
    return false;
}

}  // namespace

std::wstring NoMemoryToRead(const std::wstring& path) {
    const std::wstring text = L"Not enough memory to read the file";
    return path.empty() ? text : text + L" " + ShownPath(path);
}

// ---------------------------------------------------------------------------
// InputStream

std::string InputStream::GetCurrentStatement() {
    // The statement lies in two pieces: what earlier buffers left in statementText and what is
    // consumed of the current one. With "#1=A" saved and "(2);" consumed here, the result is
    // "#1=A(2);". Nothing is moved, so asking again gives the same text.
    std::string text = statementText;
    if (data && position > statementStart) {
        text.append(reinterpret_cast<const char*>(data) + statementStart, position - statementStart);
    }
    return text;
}

bool InputStream::IsOpen() { return open; }

// Both conditions are needed: eofReached is set as soon as the source runs short, while the last
// buffer may still hold unread bytes.
bool InputStream::IsEof() { return position >= filled && eofReached; }

// ---------------------------------------------------------------------------
// InputFileStream

InputFileStream::InputFileStream(const std::wstring& path, MessageCallback messageCallback, uint64_t bufferSize,
                                 const std::wstring& shownPath) {
    extension = GetLowerExtension(path);
    containerPath = GetContainerPath(path);

    std::wstring reason;
    const int fd = OpenRegularFile(PathFromWide(path), reason);
    if (fd < 0) {
        // A missing file is the caller's to report; something that is there
        // but no regular file is told here, with what it is.
        if (Exists(path)) Report(messageCallback, L"Cannot read " + ShownPath(path) + L": " + reason);
        return;  // the caller learns it through IsOpen
    }
    // From here the descriptor belongs to file and goes with its fclose; only when fdopen fails
    // must it be closed directly.
    file = ::fdopen(fd, "rb");
    if (!file) {
        ::close(fd);
        return;
    }

    buffer = AllocateBuffer(bufferSize);
    if (!buffer) {
        Report(messageCallback, NoMemoryToRead(shownPath.empty() ? path : shownPath));
        // file stays open on this path, and Close does nothing while open is false, so the
        // destructor is what releases it.
        this->bufferSize = 0;
        return;
    }
    this->bufferSize = bufferSize;
    data = buffer.get();
    position = 0;
    filled = 0;
    statementStart = 0;
    open = true;
}

InputFileStream::~InputFileStream() {
    // Close sets file to null, so a stream already closed is not closed a second time here.
    if (file) std::fclose(file);
}

// Replaces the whole buffer, so it may be called only when position has reached filled; unread
// bytes would be lost. False means that not one byte came.
bool InputFileStream::Refill() {
    SaveStatementPart();
    const size_t count = std::fread(buffer.get(), 1, static_cast<size_t>(bufferSize), file);
    // Counts bytes taken from the file, including those still unread in the buffer; Tell subtracts
    // the latter.
    fileOffset += static_cast<int64_t>(count);
    // A short count means either the end of the file or a read error, and ferror tells which. Both
    // end the data, but only the error marks it as incomplete.
    if (count < bufferSize && std::ferror(file)) readFailed = true;
    filled = count;
    position = 0;
    statementStart = 0;
    // A file that fills its last buffer exactly is not yet known to be over: with 8 bytes and a
    // buffer of 4, the third call reads nothing and sets this.
    if (count < bufferSize) eofReached = true;
    return count > 0;
}

int InputFileStream::Get() {
    if (!open) return 0;
    if (position >= filled) {
        Refill();
        if (filled == 0) return -1;
    }
    return TakeByte();
}

// With the buffer used up, one byte is fetched and pushed back, so the window, the statement
// record and fileOffset stay as they were and Tell does not change. A -1 from here does not set
// eofReached; the Get that follows does.
int InputFileStream::Peek() {
    if (position < filled) return data[position];
    if (!file) return -1;
    // Look at the file itself; the buffer is refilled by the next Get.
    const int c = std::fgetc(file);
    if (c == EOF) return -1;
    std::ungetc(c, file);
    return c;
}

uint64_t InputFileStream::Read(char* out, size_t count) {
    if (count == 0 || !open) return 0;
    SaveStatementPart();
    uint64_t delivered = 0;
    while (delivered < count) {
        if (position >= filled) {
            if (eofReached) break;
            const uint64_t wanted = count - delivered;
            // A large remainder goes straight into out, sparing the copy through the buffer. With
            // a buffer of 100, 30 bytes unread and 250 asked for, 30 are copied and the other 220
            // are read directly; had 220 been asked for, the remaining 190 would take two refills
            // and leave 10 bytes buffered.
            if (wanted >= 2 * bufferSize) {
                const size_t n = std::fread(out + delivered, 1, static_cast<size_t>(wanted), file);
                fileOffset += static_cast<int64_t>(n);
                if (n < wanted) {
                    eofReached = true;
                    if (std::ferror(file)) readFailed = true;
                }
                delivered += n;
                // No further round is needed: the read either met the request in full or reached
                // the end or an error.
                break;
            }
            if (!Refill()) {
                eofReached = true;
                break;
            }
        }
        const uint64_t n = std::min<uint64_t>(filled - position, count - delivered);
        std::memcpy(out + delivered, data + position, static_cast<size_t>(n));
        position += n;
        delivered += n;
    }
    // Bytes taken by Read are not part of any statement.
    statementStart = position;
    return delivered;
}

int64_t InputFileStream::Tell() {
    if (!open) return -1;
    // After one refill of 400 bytes with 10 consumed, this is 400 - 390 = 10.
    return fileOffset - static_cast<int64_t>(filled - position);
}

// Asks the file system by path and not the open file, so it also answers after Close; -1 when the
// size cannot be had.
int64_t InputFileStream::Size() {
    std::error_code error;
    const auto size = std::filesystem::file_size(std::filesystem::path(PathFromWide(containerPath)), error);
    if (error) return -1;
    return static_cast<int64_t>(size);
}

void InputFileStream::Close() {
    if (!open) return;
    // Must come before the buffer is released: it copies the consumed bytes out of it, so
    // GetCurrentStatement still has them after closing.
    SaveStatementPart();
    buffer.reset();
    data = nullptr;
    position = 0;
    filled = 0;
    statementStart = 0;
    open = false;
    if (file) {
        std::fclose(file);
        file = nullptr;
    }
}

// ---------------------------------------------------------------------------
// InputMemoryStream

InputMemoryStream::InputMemoryStream(std::string text) : bytes(std::move(text)) { Start(bytes); }

InputMemoryStream::InputMemoryStream(std::string_view view) { Start(view); }

// The whole text is one filled buffer with no source behind it, so eofReached is set from the
// start and IsEof turns true once position reaches filled. For the string constructor the view
// points into the bytes member, which must not change while the stream is open.
void InputMemoryStream::Start(std::string_view view) {
    data = reinterpret_cast<const unsigned char*>(view.data());
    filled = view.size();
    // Kept apart from filled, which Close sets to 0, so that Size still answers afterwards.
    size = view.size();
    position = 0;
    statementStart = 0;
    eofReached = true;
    open = true;
}

uint64_t InputMemoryStream::Read(char* out, size_t count) {
    if (!open) return 0;
    SaveStatementPart();
    const uint64_t n = std::min<uint64_t>(count, filled - position);
    // An empty view may have a null data pointer, which memcpy must not be given even for a length
    // of 0.
    if (n) std::memcpy(out, data + position, static_cast<size_t>(n));
    position += n;
    statementStart = position;
    return n;
}

int InputMemoryStream::Peek() { return open && position < filled ? data[position] : -1; }

int InputMemoryStream::Get() {
    if (!open) return 0;
    if (position >= filled) return -1;
    return TakeByte();
}

void InputMemoryStream::Close() {
    if (!open) return;
    SaveStatementPart();
    data = nullptr;
    position = 0;
    filled = 0;
    statementStart = 0;
    open = false;
}

int64_t InputMemoryStream::Tell() { return open ? static_cast<int64_t>(position) : -1; }

int64_t InputMemoryStream::Size() { return static_cast<int64_t>(size); }

// ---------------------------------------------------------------------------
// InputZipFileStream

void InputZipFileStream::Report(const std::wstring& text) { FileStream::Report(messageCallback, text); }

InputZipFileStream::InputZipFileStream(const std::wstring& path, MessageCallback messageCallback,
                                       uint64_t bufferSize)
    : messageCallback(messageCallback), path(path) {
    extension = GetLowerExtension(path);
    containerPath = GetContainerPath(path);

    // An archive that is no regular file is refused before the library
    // opens it (a FIFO would block it).
    std::wstring reason;
    const int probe = OpenRegularFile(PathFromWide(containerPath), reason);
    // The descriptor served only as a test; the archive is opened by path further down. If nothing
    // is there, the code goes on and OpenZipArchive supplies the refusal.
    if (probe >= 0) {
        ::close(probe);
    } else if (Exists(containerPath)) {
        Report(L"Cannot read " + ShownPath(containerPath) + L": " + reason);
        return;
    }

    if (extension != L".pkz" && extension != L".ifczip") {
        Report(L"Wrong extension of file: " + ShownPath(path));
        return;
    }
    // "archive|entry" names an entry; a bare .ifczip gives its one model.
    const size_t bar = ContainerBar(path);
    archivePath = PathFromWide(containerPath);
    std::string refusal;
    archive = OpenZipArchive(archivePath, refusal);
    if (!archive) {
        Report(L"Could not open zip archive: " + ShownPath(path) + L" (" + Utf8ToWide(refusal.c_str()) + L")");
        return;
    }
    if (extension == L".pkz" && bar == std::wstring::npos) {
        // A .pkz holds its models as entries, each read by its own path
        // (as the host reads them): named alone, it is refused with the
        // path of its first model.
        const std::vector<std::string> models = ZipModelReferences(archive, archivePath);
        Report(L"Could not read zip archive as one model: " + ShownPath(path) +
               (models.empty() ? L" (a .pkz is read by its entries, and it holds no IFC file)"
                               : L" (a .pkz is read by its entries: name one, as \"" +
                                     ShownPath(path + L"|" + PathToWide(models.front())) + L"\")"));
        return;
    }
    if (bar != std::string::npos) {
        // Entry names are compared exactly, byte for byte; "name|#N" is the
        // Nth entry of the archive, of that name.
        const std::string reference = PathFromWide(path.substr(bar + 1));
        if (!GoToZipEntry(archive, archivePath, reference)) {
            Report(L"Could not go to specified file in zip archive. File path: " + ShownPath(path));
            return;
        }
        // The name is taken from the archive and not from the reference, which may carry a "|#N"
        // ending that is no part of it.
        innerName = PathToWide(CurrentZipEntryName(archive));
    } else if (!GoToTheOneModel(ToArchive(archive), archivePath, path, messageCallback)) {
        return;
    }

    if (!OpenCurrentEntry()) return;
    buffers[0] = AllocateBuffer(bufferSize);
    buffers[1] = AllocateBuffer(bufferSize);
    // The two buffers are of use only together, so if one is refused the other is given back at
    // once.
    if (!buffers[0] || !buffers[1]) {
        buffers[0].reset();
        buffers[1].reset();
        Report(NoMemoryToRead(path));
        this->bufferSize = 0;
        position = 0;
        return;
    }
    this->bufferSize = bufferSize;
    buffers[0][0] = 0;
    buffers[1][0] = 0;
    // FillBuffer switches buffers before it reads, so the first fill goes into buffers[0]. Until
    // then filled is 0 and the first byte asked for leads there.
    bufferIndex = 1;
    data = buffers[1].get();
    position = 0;
    filled = 0;
    statementStart = 0;
    statementEnded = false;
    open = true;
}

InputZipFileStream::~InputZipFileStream() {
    if (archive) unzClose(ToArchive(archive));
}

bool InputZipFileStream::OpenCurrentEntry() {
    // The old reader is let go before the next is made, so that two never work on the one archive
    // handle.
    reader.reset();
    reader = OpenCurrentZipEntry(archive, archivePath);
    if (!reader) {
        Report(L"Could not open first file in zip archive");
        return false;
    }
    if (!reader->IsOpen()) {
        // The message comes from the reader's own error text, so it must be reported before the
        // reader is released.
        ReportReadError();
        reader.reset();
        return false;
    }
    return true;
}

void InputZipFileStream::ReportReadError() {
    Report(L"Could not read file in zip archive: " + ShownPath(path) + L" (" + Utf8ToWide(reader->Error().c_str()) + L")");
}

bool InputZipFileStream::FillBuffer() {
    // Must run first, while data and position still describe the old buffer.
    SaveStatementPart();
    bufferIndex = 1 - bufferIndex;
    data = buffers[bufferIndex].get();
    position = 0;
    statementStart = 0;
    filled = 0;
    // This is the case after NextFile moved to an entry that could not be opened, or found no
    // further one: the data simply ends.
    if (!archive || !reader) {
        eofReached = true;
        return false;
    }
    // The entry's data counts as whole only when its size and checksum are
    // the archive's; a damaged entry ends here, and the reader must know it
    // did not get the whole entry.
    const int64_t count = reader->Read(buffers[bufferIndex].get(), static_cast<size_t>(bufferSize));
    if (count <= 0) {
        // The reader is kept for Tell and Size; with eofReached set, Peek
        // and Get ask it for nothing more.
        eofReached = true;
        if (count < 0) {
            readFailed = true;
            readFailureTold = true;
            ReportReadError();
        }
        return false;
    }
    filled = static_cast<uint64_t>(count);
    return true;
}

// Unlike the file stream's Peek, this one refills the buffer itself; FillBuffer has by then saved
// the consumed part of the statement.
int InputZipFileStream::Peek() {
    if (!open) return 0;
    if (position >= filled) {
        if (eofReached) return -1;
        FillBuffer();
        if (filled == 0) return -1;
    }
    return data[position];
}

int InputZipFileStream::Get() {
    if (!open) return 0;
    if (position >= filled) {
        if (eofReached) return -1;
        FillBuffer();
        if (filled == 0) return -1;
    }
    return TakeByte();
}

uint64_t InputZipFileStream::Read(char* out, size_t count) {
    if (!open) return 0;
    uint64_t delivered = 0;
    while (delivered < count) {
        // Going through GetByte keeps refills, the statement record and statementEnded the same as
        // when the tokenizer reads.
        const int c = GetByte();
        if (c < 0) break;
        out[delivered++] = static_cast<char>(c);
    }
    return delivered;
}

int64_t InputZipFileStream::Tell() {
    if (!open || !archive) return -1;
    const uint64_t delivered = reader ? reader->Delivered() : 0;
    // The reader's count covers whole buffers, so the unread part is taken off: after two fills of
    // 100 with 7 bytes of the second consumed, 200 - 100 + 7 = 107.
    return static_cast<int64_t>(delivered) - static_cast<int64_t>(filled) +
           static_cast<int64_t>(position);
}

int64_t InputZipFileStream::Size() {
    if (!archive || !reader) return -1;
    return static_cast<int64_t>(reader->Size());
}

int InputZipFileStream::NextFile() {
    if (!archive) return UNZ_PARAMERROR;
    reader.reset();
    const int result = unzGoToNextFile(ToArchive(archive));
    // On any other result the window is left alone: bytes still buffered can be read, and the next
    // fill ends the data because the reader is gone.
    if (result == UNZ_OK) {
        statementEnded = false;
        statementText.clear();
        position = 0;
        filled = 0;
        statementStart = 0;
        // Left set by the previous entry, this would make Peek and Get return -1 without trying
        // the new one.
        eofReached = false;
        // The next entry is opened at once, so that reading simply goes on.
        OpenCurrentEntry();
    }
    return result;
}

void InputZipFileStream::Close() {
    // The reader works on the archive handle, so it is released before that handle is closed.
    reader.reset();
    if (archive) unzClose(ToArchive(archive));
    // This may follow the closing of the archive because the bytes lie in buffers, which stay
    // allocated until the stream is destroyed.
    SaveStatementPart();
    archive = nullptr;
    open = false;
    position = 0;
    filled = 0;
    statementStart = 0;
}

}  // namespace FileStream
