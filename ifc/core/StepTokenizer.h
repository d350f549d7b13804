// Cuts a STEP physical file (ISO 10303-21) into tokens: keywords, names,
// numbers, decoded strings, enumeration values, instance names and signs. The
// HEADER section is read whole into one HeaderToken. One token of look-ahead
// is kept in `peeked`.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "InputStream.h"
#include "Messages.h"
#include "StepTokens.h"

class StepTokenizer {
public:
    // ".ifc" opens a plain file stream, ".ifczip" and ".pkz" ("container|entry")
    // a zip stream; any other extension is reported and the tokenizer starts
    // aborted.
    StepTokenizer(const std::wstring& path, uint64_t bufferSize, MessageCallback messageCallback);
    ~StepTokenizer();
    StepTokenizer(const StepTokenizer&) = delete;
    StepTokenizer& operator=(const StepTokenizer&) = delete;

    // The next token, never null. A token held in `peeked` is handed out first.
    // Tokens belong to the tokenizer and stay valid until DeleteStatementTokens,
    // except a HeaderToken, which belongs to whoever receives it.
    Token* NextToken();
    // The next token without consuming it (it is kept in `peeked`).
    Token* PeekToken() {
        if (!peeked) peeked = NextToken();
        return peeked;
    }
    // Releases the tokens read since the last call, the look-ahead included.
    void DeleteStatementTokens();
    // The same on the cancel path: a failing release of one token is ignored.
    void DeleteStatementTokensQuietly() noexcept;

    // True when the stream exists and is open.
    bool IsOpen() const { return stream && stream->IsOpen(); }

    // Stops the tokenizer: from now on every NextToken gives an EndOfFileToken.
    void Abort() { aborted = true; }

    std::unique_ptr<FileStream::InputStream> stream;
    Token* peeked = nullptr;
    std::vector<Token*> statementTokens;
    int32_t line = 1;
    int32_t attributeIndex = 0;
    MessageCallback messageCallback = nullptr;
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

    // A token object of type T, recycled from an earlier statement when one is
    // free, recorded in statementTokens.
    template <class T>
    T* Make();
    Token* Keep(Token* token) {
        statementTokens.push_back(token);
        return token;
    }

    std::vector<Token*> freeTokens[kTokenTypeCount];
    std::string scratch;
};
