// Cuts a STEP physical file (ISO 10303-21) into tokens: keywords, names,
// numbers, decoded strings, enumeration values, instance names and signs. The
// HEADER section is read whole into one HeaderToken. One token of look-ahead
// is kept in `peeked`.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ifc/core/io/InputStream.h"
#include "ifc/core/io/StepTokens.h"
#include "ifc/core/services/Messages.h"

class StepTokenizer {
public:
    // ".ifc" opens a plain file stream, ".ifczip" and ".pkz" ("container|entry")
    // a zip stream; any other extension is reported and the tokenizer starts
    // aborted.
    StepTokenizer(const std::wstring& path, uint64_t bufferSize, MessageCallback messageCallback);
    // Reads the given stream (a file of any name, bytes held in memory); a
    // stream that is not open leaves the tokenizer aborted.
    StepTokenizer(std::unique_ptr<FileStream::InputStream> source, MessageCallback messageCallback);
    ~StepTokenizer();
    StepTokenizer(const StepTokenizer&) = delete;
    StepTokenizer& operator=(const StepTokenizer&) = delete;

    // The start of a file: its opening line, the ";" after it and the header,
    // read as its first three tokens. The header is handed over wherever it
    // stands among them (a file without its opening line gives it first);
    // `inOrder` tells whether the three stood as they must.
    struct Opening {
        std::wstring iso;  // the opening line's text, when there was one
        std::unique_ptr<HeaderToken> header;
        bool inOrder = false;
    };
    Opening ReadOpening();

    // The next token, never null. A token held in `peeked` is handed out first.
    // Tokens belong to the tokenizer and stay valid until DeleteStatementTokens,
    // except a HeaderToken, which belongs to whoever receives it.
    Token* NextToken();
    // The next token without consuming it (it is kept in `peeked`).
    Token* PeekToken() {
        if (!peeked) peeked = NextToken();
        return peeked;
    }
    // The start of an instance statement, "#n = NAME (", read straight from
    // the input where it stands there in its plain form (spaces and line ends
    // around the signs, a name of letters and digits): true with the number,
    // the name (valid until the next read) and the "(" taken. False, with
    // nothing taken, for anything else (a comment, a keyword, a form the
    // tokens read), which NextToken then reads as usual.
    bool ReadInstanceHead(uint32_t& number, std::string_view& name);
    // Passes over the rest of the current statement through its ";" without
    // making tokens (strings and comments are passed whole, so a ";" in them
    // ends nothing): a reader that needs only the start of a statement skips
    // the rest at the speed of a byte scan. A ";" or the end of the input in
    // the look-ahead ends the statement at once. True when the ";" was
    // taken, false when the input ended first.
    bool SkipStatement();
    // Releases the tokens read since the last call, the look-ahead included;
    // nothing here can fail, so the cancel path calls it too.
    void DeleteStatementTokens() noexcept;

    // True when the stream exists and is open.
    bool IsOpen() const { return stream && stream->IsOpen(); }

    // Stops the tokenizer: from now on every NextToken gives an EndOfFileToken.
    void Abort() { aborted = true; }

    std::unique_ptr<FileStream::InputStream> stream;
    Token* peeked = nullptr;
    // Bytes that begin no token: each run of them is passed over in place
    // and read as one UnknownSignToken. Their count and the line of the
    // first run, for the reader to report.
    uint64_t unrecognisedBytes = 0;
    int32_t firstUnrecognisedLine = 0;
    // While set, a ";" is handed out as a token but left in the input, so
    // that the readers of one record can never read past its end, whatever
    // is wrong inside it. The reader of the record lifts it and then takes
    // the statement's end with SkipStatement.
    bool statementFence = false;
    int32_t line = 1;
    int32_t attributeIndex = 0;
    MessageCallback messageCallback = nullptr;
    // The file read (empty for a stream handed over), for the messages that
    // end its reading.
    std::wstring source;
    bool aborted = false;

private:
    Token* ReadToken();
    Token* ReadWord();
    Token* ReadNumber();
    Token* ReadIdentifier();
    Token* ReadEnumeration();
    Token* ReadBinaryLiteral();
    Token* ReadString();
    HeaderToken* ReadHeader();
    void DecodeEscape(std::wstring& out, int& alphabet);
    void DecodeHexGroups(std::wstring& out, int digits);
    void AppendHighByte(std::wstring& out, int lead);
    std::wstring ReadHeaderString();
    void ReadHeaderList(std::vector<std::wstring>& out);
    void SkipThrough(int tokenType);
    // Passes over `count` blanks of the current buffer.
    void SkipBlanks(uint64_t count);

    // A token object of type T: the next unused one of its pool, which
    // DeleteStatementTokens makes unused again all at once.
    template <class T>
    T* Make();

    struct TokenPool {
        std::vector<Token*> tokens;
        size_t used = 0;
    };
    TokenPool pools[kTokenTypeCount];
    bool tokensMade = false;  // since the last DeleteStatementTokens
    bool readingHeader = false;
    std::string scratch;
};
