// Input streams of the STEP reader: a plain file, or one entry of a zip
// archive (the first entry of an .ifczip file, or a named entry of a .pkz
// project container, "container.pkz|entry.ifc").
//
// Bytes come out as int values 0..255; -1 means the data has ended and nothing
// else. Besides delivering bytes, a stream records the raw text of the current
// statement (everything consumed since the reader last cleared it), which the
// parser copies to its temporary file for statements read a second time.
//
// The tokenizer reads through the inline PeekByte/GetByte, which touch only
// the current buffer and fall back to the virtual Peek/Get once per buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "ifc/core/services/Messages.h"

namespace FileStream {

class ZipEntryReader;

// What the reader says when memory runs out while it reads a file, wherever
// that happens (its buffers, a token, a record): one wording, naming the
// file, so that a user of many models knows which one did not fit.
std::wstring NoMemoryToRead(const std::wstring& path);

class InputStream {
public:
    virtual ~InputStream() = default;

    // Copies up to count bytes into out; the number delivered. The file stream
    // does not record these bytes in the statement text; the zip stream does.
    virtual uint64_t Read(char* out, size_t count) = 0;
    // The next byte without consuming it; -1 at the end of the data.
    virtual int Peek() = 0;
    // The next byte, consumed and recorded; -1 at the end; 0 when not open.
    virtual int Get() = 0;
    // The statement text recorded so far.
    virtual std::string GetCurrentStatement();
    // Releases the source.
    virtual void Close() = 0;
    virtual bool IsOpen();
    // True once every byte has been consumed and the source is used up.
    virtual bool IsEof();
    // Byte position of the next byte to be consumed; -1 when not open.
    virtual int64_t Tell() = 0;
    // Moves to the next archive entry: 0, or a library status (-1 for a plain file).
    virtual int NextFile() = 0;
    // Size in bytes of the data (the file, or the current entry uncompressed).
    virtual int64_t Size() = 0;

    // Hot path of the tokenizer: no virtual call while the buffer lasts.
    int PeekByte() { return position < filled ? data[position] : Peek(); }
    int GetByte() {
        if (position < filled) {
            const int c = data[position++];
            statementEnded = c == ';';
            return c;
        }
        return Get();
    }

    // The unread bytes of the current buffer (count may be 0), and the
    // consumption of n of them (1 <= n <= count): the tokenizer scans runs of
    // bytes in place this way.
    const unsigned char* BufferedBytes(uint64_t& count) const {
        count = filled - position;
        return data + position;
    }
    void Skip(uint64_t n) {
        position += n;
        statementEnded = data[position - 1] == ';';
    }

    // Consumes n bytes of the current buffer (1 <= n <= count) without
    // recording them in the statement text: bytes no reader wants again
    // (a run of junk) cost no memory however many there are.
    void SkipUnrecorded(uint64_t n) {
        SaveStatementPart();
        position += n;
        statementStart = position;
        statementEnded = false;
    }

    // Takes the next byte without recording it in the statement text; -1
    // at the end of the data.
    int GetUnrecorded() {
        if (position < filled) {
            SkipUnrecorded(1);
            return data[position - 1];
        }
        // The buffer is used up: Get saves what was recorded of it, fills
        // the next and takes that one's first byte, which is left out.
        const int c = Get();
        if (c >= 0) statementStart = position;
        return c;
    }

    // Adds text to the statement record that the bytes consumed do not hold
    // (what a reader that left bytes unrecorded needs to read it as written).
    void AppendToStatement(std::string_view text) {
        SaveStatementPart();
        statementText.append(text);
    }

    // The number of bytes in the statement record so far.
    uint64_t RecordedLength() const { return statementText.size() + (position - statementStart); }

    // Ends the current statement before its last `tail` recorded bytes,
    // which begin the next one: the record is closed with the ";" the
    // statement lacks, and the next record starts with those bytes.
    void EndStatementBefore(uint64_t tail) {
        SaveStatementPart();
        nextStatementText.assign(statementText, statementText.size() - tail, tail);
        statementText.resize(statementText.size() - tail);
        statementText.push_back(';');
        statementEnded = true;
    }

    // True while nothing of the current statement has been recorded.
    bool AtStatementStart() const { return statementText.empty() && position == statementStart; }

    // Empties the statement record, or starts it with the bytes of the next
    // statement read early (the tokenizer does so at the start of the first
    // token after a ";"): the record is then of a statement not yet ended.
    void ClearStatement() {
        statementText.clear();
        if (!nextStatementText.empty()) statementText.swap(nextStatementText);
        statementStart = position;
        statementEnded = false;
    }

    // True when reading the source failed (a damaged archive entry, a read
    // error of the file): the data ended early and must not be taken as whole.
    bool ReadFailed() const { return readFailed; }
    // True when reading failed and the stream has said itself what failed
    // (a refused archive entry names its own fault): the reader then adds
    // nothing.
    bool ReadFailureTold() const { return readFailed && readFailureTold; }

    std::string statementText;
    // The start of the next statement, read before the current one ended
    // (see EndStatementBefore).
    std::string nextStatementText;
    bool statementEnded = false;
    bool eofReached = false;
    std::wstring extension;
    std::wstring containerPath;
    std::wstring innerName;

protected:
    // Moves the consumed but not yet recorded bytes of the current buffer
    // into statementText; called before the buffer's content is replaced.
    void SaveStatementPart() {
        if (data && position > statementStart) {
            statementText.append(reinterpret_cast<const char*>(data) + statementStart, position - statementStart);
        }
        statementStart = position;
    }
    // Consumes the byte at position (the buffer holds it).
    int TakeByte() {
        const int c = data[position++];
        statementEnded = c == ';';
        return c;
    }

    const unsigned char* data = nullptr;  // the current buffer
    uint64_t position = 0;                // next unread byte in data
    uint64_t filled = 0;                  // valid bytes in data
    uint64_t statementStart = 0;          // first byte of data not yet in statementText
    bool open = false;
    bool readFailed = false;
    bool readFailureTold = false;
};

// A plain file read through one large buffer.
class InputFileStream : public InputStream {
public:
    // Memory that runs out for the buffer is told naming shownPath where it
    // is given: the input the user gave, when path is the reader's own copy
    // of it.
    InputFileStream(const std::wstring& path, MessageCallback messageCallback, uint64_t bufferSize,
                    const std::wstring& shownPath = std::wstring());
    ~InputFileStream() override;
    InputFileStream(const InputFileStream&) = delete;
    InputFileStream& operator=(const InputFileStream&) = delete;

    uint64_t Read(char* out, size_t count) override;
    int Peek() override;
    int Get() override;
    void Close() override;
    int64_t Tell() override;
    int NextFile() override { return -1; }
    int64_t Size() override;

private:
    bool Refill();

    std::FILE* file = nullptr;
    std::unique_ptr<unsigned char[]> buffer;
    uint64_t bufferSize = 0;
    // Bytes taken from the file so far: Tell needs no system call.
    int64_t fileOffset = 0;
};

// One entry of a zip archive, read through two buffers filled alternately.
class InputZipFileStream : public InputStream {
public:
    InputZipFileStream(const std::wstring& path, MessageCallback messageCallback, uint64_t bufferSize);
    ~InputZipFileStream() override;
    InputZipFileStream(const InputZipFileStream&) = delete;
    InputZipFileStream& operator=(const InputZipFileStream&) = delete;

    uint64_t Read(char* out, size_t count) override;
    int Peek() override;
    int Get() override;
    void Close() override;
    int64_t Tell() override;
    // Moves to the next entry and opens it for reading: 0 on success, -100
    // after the last entry, -102 without an archive.
    int NextFile() override;
    int64_t Size() override;

private:
    // Opens the current entry for reading; false, reported, when it cannot be read.
    bool OpenCurrentEntry();
    // Reads the next part of the entry into the other buffer; false at the end.
    bool FillBuffer();
    void Report(const std::wstring& text);
    // "Could not read file in zip archive", with what is wrong.
    void ReportReadError();

    MessageCallback messageCallback = nullptr;
    void* archive = nullptr;  // unzFile
    uint64_t bufferSize = 0;
    std::unique_ptr<ZipEntryReader> reader;  // the current entry's data
    std::string archivePath;
    int32_t bufferIndex = 1;
    std::unique_ptr<unsigned char[]> buffers[2];
    std::wstring path;
};

// Bytes already in memory (an archive entry read whole, a test's text), read
// as the single buffer of the stream.
class InputMemoryStream : public InputStream {
public:
    explicit InputMemoryStream(std::string bytes);
    // Reads bytes held elsewhere, in place; they must outlive the stream.
    explicit InputMemoryStream(std::string_view view);
    InputMemoryStream(const InputMemoryStream&) = delete;
    InputMemoryStream& operator=(const InputMemoryStream&) = delete;

    uint64_t Read(char* out, size_t count) override;
    int Peek() override;
    int Get() override;
    void Close() override;
    int64_t Tell() override;
    int NextFile() override { return -1; }
    int64_t Size() override;

private:
    // Reads the given bytes from their first.
    void Start(std::string_view view);

    std::string bytes;  // empty when the stream reads a view
    uint64_t size = 0;
};

}  // namespace FileStream
