// Buffered output streams: the STEP file, the zipped STEP file and the log.
//
// Bytes are appended to a buffer of chunkSize + tailSize bytes. When the
// buffer is full, everything but the last tailSize bytes goes to the file and
// those bytes move to the front, so the newest bytes always stay in memory and
// a writer can take back what it has just written with Move (the STEP writer
// removes the comma after the last value of a list this way).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "ifc/core/io/OwnFiles.h"
#include "ifc/core/services/Messages.h"

namespace FileStream {

// What a writer says when memory runs out while it writes a file, naming it.
std::wstring NoMemoryToWrite(const std::wstring& path);

// Text of the exception raised when a move would go below the buffer start.
inline constexpr const char* kMoveBelowZeroError = "Write to file error. Unable to move pointer below 0.";
// Text of the exception raised when a move would go past the buffer end.
inline constexpr const char* kMoveBeyondEndError = "Write to file error. Unable to move pointer beyond the buffer.";
// Text of the exception raised by a failed flush of a file or log stream.
inline constexpr const char* kUnableToWriteError = "Unable to write to file";
// Text of the exception raised by a failed write of the zip stream.
inline constexpr const char* kZipWriteError = "Could not write to zip file";

// Raised by a failed flush: the stream has reported the failure and is closed.
// Deliberately not a std::runtime_error, so that callers can tell a failed
// output device from an error of their own making.
class WriteError : public std::exception {
public:
    explicit WriteError(const char* text) noexcept : text(text) {}
    const char* what() const noexcept override { return text; }

private:
    const char* text;
};

class OutpoutStream {
public:
    virtual ~OutpoutStream() = default;

    // Writes the bytes straight to the file or zip entry, bypassing the buffer.
    virtual bool Write(const unsigned char* bytes, size_t count) = 0;
    // Writes what is buffered and closes the file or archive. Returns false
    // when any output of the stream's life failed to reach the file (a failed
    // flush, a failed final write, a failed close), so that the caller can
    // discard an incomplete file.
    virtual bool Close() = 0;
    virtual bool IsOpen() const = 0;
    virtual bool IsEof() const = 0;
    // Moves the write position by delta bytes (negative: take bytes back).
    // Raises std::runtime_error(kMoveBelowZeroError) below the buffer start and
    // std::runtime_error(kMoveBeyondEndError) past its end; either leaves the
    // position unchanged.
    virtual void Move(int delta) = 0;
    virtual bool WriteString(const std::string& text) = 0;
    // Appends the low 8 bits of each element up to the terminating zero.
    virtual bool WriteWideCString(const wchar_t* text) = 0;
    virtual bool WriteCString(const char* text) = 0;
    // Appends count bytes as they are (the writer's numbers, whose length it
    // knows).
    virtual bool WriteBytes(const char* bytes, size_t count) { return WriteString(std::string(bytes, count)); }
    // Appends the low 8 bits of each element.
    virtual bool WriteWideString(const std::wstring& text) = 0;
    virtual void FlushIfFull() = 0;

    // Number of failed writes so far (flushes, direct writes, the final write).
    virtual int32_t WriteErrors() const = 0;
    // The last byte written and not taken back, or -1 when none is at hand.
    virtual int LastByte() const { return -1; }
};

// The buffer logic shared by every stream: appending, taking back with Move,
// and handing full chunks to the stream's sink.
class BufferedOutputStream : public OutpoutStream {
public:
    ~BufferedOutputStream() override;

    bool IsOpen() const override { return open; }
    void Move(int delta) override;
    bool WriteString(const std::string& text) override;
    bool WriteWideCString(const wchar_t* text) override;
    bool WriteCString(const char* text) override;
    bool WriteBytes(const char* bytes, size_t count) override {
        Append(bytes, count);
        return true;
    }
    bool WriteWideString(const std::wstring& text) override;
    void FlushIfFull() override;
    int32_t WriteErrors() const override { return writeErrors; }
    // A flush keeps the tail in the buffer, so the last byte is always here.
    int LastByte() const override { return buffer != nullptr && length > 0 ? buffer[length - 1] : -1; }

    // Write position: number of bytes in the buffer (for tests and callers
    // that want to know how much is pending).
    uint64_t Length() const { return static_cast<uint64_t>(length); }
    uint64_t ChunkSize() const { return chunkSize; }
    uint64_t TailSize() const { return tailSize; }
    const std::wstring& Path() const { return path; }
    // The stream stayed closed because its buffer could not be allocated
    // (reported through the callback it was made with, if any): memory has
    // run out.
    bool BufferRefused() const { return bufferRefused; }
    // Where the stream reports what goes wrong from now on; a stream made
    // with none says nothing while it opens, and its owner tells it.
    void SetMessageCallback(MessageCallback callback) { messageCallback = callback; }

protected:
    // failureText is reported and failureError raised when a full chunk
    // cannot be written.
    BufferedOutputStream(const wchar_t* failureText, const char* failureError)
        : failureText(failureText), failureError(failureError) {}
    BufferedOutputStream(const BufferedOutputStream&) = delete;
    BufferedOutputStream& operator=(const BufferedOutputStream&) = delete;

    // Writes count bytes to the file or entry; false when they did not all get there.
    virtual bool WriteChunk(const unsigned char* bytes, size_t count) = 0;
    // Said after a failed write's reason (where else the file was tried).
    virtual std::wstring FailureDetail() const { return std::wstring(); }

    // False, said naming filePath, when memory has run out.
    bool AllocateBuffer(uint64_t chunk, uint64_t tail, const std::wstring& filePath);
    // Most writes are a few bytes that fit the buffer without reaching the
    // flush threshold; only the rest take the flushing path.
    void Append(const char* bytes, size_t count) {
        if (open && buffer != nullptr && static_cast<uint64_t>(length) + count < chunkSize + tailSize) {
            std::memcpy(buffer + length, bytes, count);
            length += static_cast<int64_t>(count);
            return;
        }
        AppendFlushing(bytes, count);
    }
    void AppendFlushing(const char* bytes, size_t count);
    template <class Char>
    void AppendLowBytes(const Char* text, size_t count);
    void Report(const std::string& key, const std::wstring& text);

    unsigned char* buffer = nullptr;
    uint64_t chunkSize = 0;
    uint64_t tailSize = 0;
    int64_t length = 0;
    int32_t writeErrors = 0;
    bool open = false;
    bool bufferRefused = false;
    std::wstring path;
    MessageCallback messageCallback = nullptr;

private:
    const wchar_t* failureText;
    const char* failureError;
};

// What the plain file and the log stream share: a C file behind the buffer.
class BufferedFileStreamBase : public BufferedOutputStream {
public:
    bool Write(const unsigned char* bytes, size_t count) override;
    bool IsEof() const override;

    // When the file's file system fills up (ENOSPC, EDQUOT), what was written
    // is carried to a new file in the next folder mover gives and the writing
    // goes on there; the file left is removed. Each write then reaches the
    // file before the next (so that what was written is known), and a write
    // fails only when no folder has room.
    void MoveOnWhenFull(std::unique_ptr<OwnFileMover> mover);
    // A write failed for want of room (ENOSPC, EDQUOT) where the file is,
    // with no folder left to move it to.
    bool FoundNoRoom() const { return foundNoRoom; }

protected:
    BufferedFileStreamBase() : BufferedOutputStream(L"Unable to write to file", kUnableToWriteError) {}

    bool WriteChunk(const unsigned char* bytes, size_t count) override;
    std::wstring FailureDetail() const override;
    void WriteFiller();
    // Writes count buffered bytes; reports "Could not write to file" on a short write.
    bool WriteOut(size_t count);
    // Closes the file when one is held; returns false when closing failed.
    bool CloseFile();
    // Around a move to another file: a stream that holds the file's
    // descriptor elsewhere lets go of it before, and takes up the new one after.
    virtual void BeforeMove() {}
    virtual void AfterMove() {}

    std::FILE* file = nullptr;

private:
    // Writes count bytes to the file, moving on as MoveOnWhenFull says;
    // false, errno set, when they did not all get there.
    bool WriteToFile(const unsigned char* bytes, size_t count);
    // Carries what was written to the next place that takes it; false when
    // none is left.
    bool MoveToNextPlace();

    std::unique_ptr<OwnFileMover> mover;
    // Bytes that reached the file (counted while it can move on).
    uint64_t fileBytes = 0;
    // The folders the file could not stay in or move to, with the reasons.
    std::wstring fullFolders;
    bool foundNoRoom = false;
};

// A plain file: the STEP output and the parser's temporary copy.
class OutpoutFileStream : public BufferedFileStreamBase {
public:
    // Creates the file at path, or empties the one there ("wb").
    OutpoutFileStream(const std::wstring& path, MessageCallback messageCallback, uint64_t chunkSize, uint64_t tailSize);
    // Writes to a file the caller has just created at path (the stream owns
    // descriptor from now on; -1 reports that the file could not be opened).
    OutpoutFileStream(int descriptor, const std::wstring& path, MessageCallback messageCallback, uint64_t chunkSize,
                      uint64_t tailSize);
    ~OutpoutFileStream() override;

    bool Close() override;

private:
    void Start(const std::wstring& filePath, MessageCallback callback, uint64_t chunk, uint64_t tail);
};

class DiskCommitter;

// The log file, which the caller has just created at path; the stream owns
// descriptor from now on (-1 reports that the file could not be opened).
// Messages go to ShowLogStreamError.
class OutputLogFileStream : public BufferedFileStreamBase {
public:
    OutputLogFileStream(int descriptor, const std::wstring& path);
    ~OutputLogFileStream() override;

    bool Close() override;
    // Opens the file again for appending, keeping its content; only the file
    // the stream was given, never a link or another file put at its path
    // since.
    bool Reopen();
    // Writes everything buffered and commits the file to disk; the buffer is
    // empty afterwards, so each byte reaches the file once. The bytes reach
    // the file at once (a crash of the program loses none of them); the
    // commit to disk runs on a thread of the stream's own, so that a run
    // logging thousands of lines does not wait for the disk after each, and
    // Close waits for the last.
    // False when writing failed, or an earlier commit did.
    bool Flush();

private:
    // Ends the commits: the last one is made before the file is closed.
    void StopCommits();
    void BeforeMove() override;
    void AfterMove() override;

    std::unique_ptr<DiskCommitter> committer;
    // The file the stream was given, held open for Reopen (which continues
    // it only while its path still names it) until the stream ends.
    int held = -1;
};

// A new zip archive holding one deflated entry named after the output file
// (its stem followed by ".ifc"). An archive written under a temporary name
// passes the stem of the name it is written for.
class OutputZipFileStream : public BufferedOutputStream {
public:
    OutputZipFileStream(const std::wstring& path, MessageCallback messageCallback,
                        const std::wstring& entryStem = std::wstring());
    // Writes the archive to a file the caller has just created at path (the
    // stream owns descriptor from now on).
    OutputZipFileStream(int descriptor, const std::wstring& path, MessageCallback messageCallback,
                        const std::wstring& entryStem = std::wstring());
    ~OutputZipFileStream() override;

    bool Write(const unsigned char* bytes, size_t count) override;
    bool Close() override;
    bool IsEof() const override;

    // The name of the archive's single entry, as written (UTF-8).
    const std::string& EntryName() const { return entryName; }

private:
    // Opens the archive's entry and the buffer once the archive is open.
    void Start(void* handle, const std::wstring& entryStem);
    bool WriteChunk(const unsigned char* bytes, size_t count) override;
    // Closes the entry and the archive when held; false when either failed.
    bool CloseArchive();

    void* archive = nullptr;  // the zipFile handle
    bool entryOpen = false;
    std::string entryName;
};

}  // namespace FileStream
