#include "ifc/core/io/StepTokenizer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ifc/core/services/Utilities.h"

namespace {

// A failed token read whose text is reported before the tokenizer stops.
struct TokenReadError {
    const wchar_t* text;
};

// Token objects kept per type for the next statements; a huge statement's
// surplus is freed.
constexpr size_t kMaxFreeTokensPerType = 4096;

// Blanks in a row inside a statement beyond which its recorded text keeps
// only one.
constexpr uint64_t kLongBlankRun = 4096;

inline bool IsDigit(int c) { return c >= '0' && c <= '9'; }
inline bool IsAlpha(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool IsAlnum(int c) { return IsDigit(c) || IsAlpha(c); }
// White space between tokens; "_" counts as such.
inline bool IsSkipped(int c) { return c == ' ' || (c >= '\t' && c <= '\r') || c == '_'; }

// Bytes that begin a token or separate tokens; every other byte is junk.
inline bool BeginsToken(int c) {
    switch (c) {
        case ';': case '#': case '=': case '(': case ')': case '\'': case '"':
        case ',': case '.': case '$': case '*': case '/': case '-':
            return true;
        default:
            return IsAlnum(c) || IsSkipped(c);
    }
}

// Bytes that end the tail of a real after its decimal point: the signs
// that end a value, and blanks; one table look-up per byte of a number.
struct RealTailEnds {
    bool ends[256] = {};
    constexpr RealTailEnds() {
        for (int c : {',', ')', ';', '(', ' ', '\t', '\n', '\v', '\f', '\r'}) ends[c] = true;
    }
};
constexpr RealTailEnds kRealTailEnds;
inline bool EndsRealTail(int c) { return kRealTailEnds.ends[c & 0xFF]; }

inline int HexValue(int c) {
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    return c < 'A' ? c - 48 : c - 55;
}

// Locale-independent conversion of the longest valid prefix, as atof does.
double TextToDouble(const std::string& text) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    while (begin < end && (*begin == ' ' || (*begin >= '\t' && *begin <= '\r'))) ++begin;
    if (begin < end && *begin == '+') ++begin;
    double value = 0.0;
    const auto result = std::from_chars(begin, end, value);
    if (result.ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: the nearest representable value.
        const bool negative = begin < end && *begin == '-';
        const char* p = begin + (negative ? 1 : 0);
        while (p < end && (IsDigit(*p) || *p == '.')) ++p;
        bool tiny = false;
        if (p < end && (*p == 'e' || *p == 'E')) tiny = p + 1 < end && p[1] == '-';
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
        return negative ? -value : value;
    }
    if (result.ec != std::errc()) return 0.0;
    return value;
}

// Digits with an optional leading "-". A value beyond 32 bits is only known
// to be such (the digits are not taken further), which is all its reader asks.
int64_t DigitsValue(const std::string& text) {
    int64_t value = 0;
    size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) i = 1;
    for (; i < text.size(); ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > int64_t{1} << 32) break;
    }
    return negative ? -value : value;
}

// Appends to out the bytes from the current position on while pred holds for
// them, scanning the stream's buffer in place.
template <class Pred>
void CollectWhile(FileStream::InputStream& in, std::string& out, Pred pred) {
    for (;;) {
        uint64_t count;
        const unsigned char* bytes = in.BufferedBytes(count);
        uint64_t i = 0;
        while (i < count && pred(bytes[i])) ++i;
        if (i) {
            out.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(i));
            in.Skip(i);
        }
        if (i < count) return;
        // The buffer is used up: the next byte comes through the stream.
        const int c = in.PeekByte();
        if (c < 0 || !pred(c)) return;
        out.push_back(static_cast<char>(in.GetByte()));
    }
}

// Appends the printable ASCII bytes (no quote, no backslash) that the current
// buffer holds from the current position on, widened; the line ends among
// them are counted into `line`.
void AppendPlainRun(FileStream::InputStream& in, std::wstring& out, int32_t& line) {
    uint64_t count;
    const unsigned char* bytes = in.BufferedBytes(count);
    uint64_t i = 0;
    while (i < count && bytes[i] < 0x80 && bytes[i] != '\'' && bytes[i] != '\\') ++i;
    if (!i) return;
    const size_t old = out.size();
    out.resize(old + static_cast<size_t>(i));
    for (uint64_t k = 0; k < i; ++k) out[old + k] = static_cast<wchar_t>(bytes[k]);
    line += static_cast<int32_t>(std::count(bytes, bytes + i, '\n'));
    in.Skip(i);
}

}  // namespace

StepTokenizer::StepTokenizer(const std::wstring& path, uint64_t bufferSize, MessageCallback messageCallback)
    : messageCallback(messageCallback), source(path) {
    const std::wstring extension = GetLowerExtension(path);
    if (extension == L".ifc") {
        stream = std::make_unique<FileStream::InputFileStream>(path, messageCallback, bufferSize);
    } else if (extension == L".ifczip" || extension == L".pkz") {
        stream = std::make_unique<FileStream::InputZipFileStream>(path, messageCallback, bufferSize);
    } else {
        if (messageCallback) messageCallback("could_not_open_file_extension", L" " + path, 0);
        aborted = true;
    }
    // A stream that did not open has reported why; there is nothing to read.
    if (stream && !stream->IsOpen()) aborted = true;
}

StepTokenizer::StepTokenizer(std::unique_ptr<FileStream::InputStream> source, MessageCallback messageCallback)
    : stream(std::move(source)), messageCallback(messageCallback) {
    if (!stream || !stream->IsOpen()) aborted = true;
}

StepTokenizer::~StepTokenizer() {
    DeleteStatementTokens();
    for (TokenPool& pool : pools) {
        for (Token* token : pool.tokens) delete token;
        pool.tokens.clear();
    }
    if (stream) stream->Close();
}

// Tokens that carry nothing but their type: one shared, never changed
// instance each, so that a run of brackets or empty values, however long,
// costs no memory.
template <class T>
constexpr bool kCarriesNothing =
    std::is_same_v<T, OpenBracketToken> || std::is_same_v<T, CloseBracketToken> || std::is_same_v<T, SemicolonToken> ||
    std::is_same_v<T, EqualToken> || std::is_same_v<T, EmptyParameterToken> || std::is_same_v<T, UnknownSignToken> ||
    std::is_same_v<T, EndOfFileToken> || std::is_same_v<T, EndsecToken> || std::is_same_v<T, DataToken>;

template <class T>
T* StepTokenizer::Make() {
    if constexpr (kCarriesNothing<T>) {
        static T shared;
        return &shared;
    }
    tokensMade = true;
    TokenPool& pool = pools[T::kType];
    if (pool.used == pool.tokens.size()) {
        // Room first, so that a failing allocation leaves nothing unowned.
        if (pool.tokens.size() == pool.tokens.capacity()) pool.tokens.reserve(2 * pool.tokens.size() + 8);
        pool.tokens.push_back(new T());
    }
    return static_cast<T*>(pool.tokens[pool.used++]);
}

void StepTokenizer::DeleteStatementTokens() noexcept {
    if (peeked && peeked->TypeCode() == kHeaderToken) delete peeked;  // never in a pool
    peeked = nullptr;
    if (!tokensMade) return;
    tokensMade = false;
    for (TokenPool& pool : pools) {
        pool.used = 0;
        if (pool.tokens.size() > kMaxFreeTokensPerType) {
            for (size_t i = kMaxFreeTokensPerType; i < pool.tokens.size(); ++i) delete pool.tokens[i];
            pool.tokens.resize(kMaxFreeTokensPerType);
        }
    }
}

bool StepTokenizer::ReadInstanceHead(uint32_t& number, std::string_view& name) {
    if (peeked || aborted || !stream) return false;
    FileStream::InputStream& in = *stream;
    if (in.statementEnded) in.ClearStatement();
    // Only a head that the current buffer holds whole is read here.
    uint64_t count;
    const unsigned char* bytes = in.BufferedBytes(count);
    uint64_t i = 0;
    int32_t lines = 0;
    auto blanks = [&]() {
        while (i < count && (bytes[i] == ' ' || bytes[i] == '\n' || bytes[i] == '\r' || bytes[i] == '\t')) {
            if (bytes[i] == '\n') ++lines;
            ++i;
        }
    };
    blanks();
    if (i >= count || bytes[i] != '#') return false;
    const uint64_t digits = ++i;
    uint32_t value = 0;
    // Nine digits at most: no number read here can overflow.
    while (i < count && IsDigit(bytes[i]) && i - digits < 9) value = value * 10 + static_cast<uint32_t>(bytes[i++] - '0');
    if (i == digits || i >= count || IsDigit(bytes[i])) return false;
    blanks();
    if (i >= count || bytes[i] != '=') return false;
    ++i;
    blanks();
    if (i >= count || !IsAlpha(bytes[i])) return false;
    const uint64_t nameStart = i;
    while (i < count && IsAlnum(bytes[i])) ++i;
    if (i >= count || bytes[i] == '_') return false;
    const uint64_t nameEnd = i;
    blanks();
    if (i >= count || bytes[i] != '(') return false;
    ++i;
    name = std::string_view(reinterpret_cast<const char*>(bytes) + nameStart, nameEnd - nameStart);
    number = value;
    line += lines;
    ++attributeIndex;  // as the instance name's token counts it
    in.Skip(i);
    return true;
}

namespace {

// The position of the first byte from i on that may change the state of a
// statement being skipped (a quote, slash, star, semicolon or line end), or
// count; `previous` becomes the last byte passed. Most of a statement is
// plain, so it is passed sixteen bytes at a time where the processor can.
inline uint64_t SkipPlainBytes(const unsigned char* bytes, uint64_t i, uint64_t count, int& previous) {
#if defined(__SSE2__)
    const __m128i semicolon = _mm_set1_epi8(';');
    const __m128i quote = _mm_set1_epi8('\'');
    const __m128i slash = _mm_set1_epi8('/');
    const __m128i star = _mm_set1_epi8('*');
    const __m128i lineEnd = _mm_set1_epi8('\n');
    const uint64_t start = i;
    while (i + 16 <= count) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        const __m128i hits = _mm_or_si128(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, semicolon), _mm_cmpeq_epi8(v, quote)),
                         _mm_or_si128(_mm_cmpeq_epi8(v, slash), _mm_cmpeq_epi8(v, star))),
            _mm_cmpeq_epi8(v, lineEnd));
        const int mask = _mm_movemask_epi8(hits);
        if (mask != 0) {
            i += static_cast<uint64_t>(__builtin_ctz(static_cast<unsigned>(mask)));
            break;
        }
        i += 16;
    }
    if (i > start) previous = bytes[i - 1];
#else
    (void)bytes;
    (void)count;
    (void)previous;
#endif
    return i;
}

}  // namespace

bool StepTokenizer::SkipStatement() {
    if (peeked) {
        const int type = peeked->TypeCode();
        if (type == kHeaderToken) delete peeked;
        peeked = nullptr;
        if (type == kSemicolonToken || type == kEndOfFileToken) return type == kSemicolonToken;
    }
    if (aborted || !stream) return false;
    FileStream::InputStream& in = *stream;
    enum class Where { Code, String, Comment };
    Where where = Where::Code;
    int previous = 0;
    // One byte of the statement; true when it is the ";" that ends it. Only
    // quotes, slashes, stars, semicolons and line ends change anything.
    auto take = [&](int c) {
        if (c == '\n') ++line;
        if (where == Where::Code) {
            if (c == ';') return true;
            if (c == '\'') {
                where = Where::String;
            } else if (c == '*' && previous == '/') {
                where = Where::Comment;
                c = 0;  // "/*/" does not close the comment
            }
        } else if (where == Where::String) {
            if (c == '\'') where = Where::Code;  // a doubled quote leaves and enters again
        } else if (c == '/' && previous == '*') {
            where = Where::Code;
            c = 0;
        }
        previous = c;
        return false;
    };
    for (;;) {
        uint64_t count;
        const unsigned char* bytes = in.BufferedBytes(count);
        if (count == 0) {
            // The buffer is used up: the next byte comes through the stream.
            const int c = in.GetByte();
            if (c < 0) return false;
            if (take(c)) break;
            continue;
        }
        uint64_t i = 0;
        bool ended = false;
        for (; i < count; ++i) {
            i = SkipPlainBytes(bytes, i, count, previous);
            if (i >= count) break;
            const int c = bytes[i];
            if (c != ';' && c != '\'' && c != '/' && c != '*' && c != '\n') {
                previous = c;
                continue;
            }
            if (take(c)) {
                ended = true;
                ++i;
                break;
            }
        }
        in.Skip(i);
        if (ended) break;
    }
    attributeIndex = 0;
    return true;
}

StepTokenizer::Opening StepTokenizer::ReadOpening() {
    Opening opening;
    bool isoFirst = false, semicolonSecond = false;
    for (int place = 0; place < 3; ++place) {
        Token* token = NextToken();
        if (token->TypeCode() == kHeaderToken) {
            opening.header.reset(static_cast<HeaderToken*>(token));
            opening.inOrder = isoFirst && semicolonSecond && place == 2;
            break;
        }
        if (auto* iso = TokenAs<IsoToken>(token)) {
            opening.iso = iso->text;
            isoFirst = isoFirst || place == 0;
        }
        semicolonSecond = semicolonSecond || (place == 1 && TokenAs<SemicolonToken>(token));
    }
    return opening;
}

Token* StepTokenizer::NextToken() {
    if (aborted) return Make<EndOfFileToken>();
    if (peeked) {
        Token* token = peeked;
        peeked = nullptr;
        return token;
    }
    try {
        return ReadToken();
    } catch (const std::bad_alloc&) {
        if (messageCallback) messageCallback(std::string(), L"Not enough memory space. Try to run 64-bit Tarnwick", 0);
    } catch (const TokenReadError& error) {
        // The reading of the file ends here: the message names it.
        if (messageCallback)
            messageCallback(std::string(), std::wstring(error.text) + (source.empty() ? L"" : L" in \"" + source + L"\""), 0);
    }
    aborted = true;
    return Make<EndOfFileToken>();
}

Token* StepTokenizer::ReadToken() {
    FileStream::InputStream& in = *stream;
    for (;;) {
        int c = in.PeekByte();
        if (c < 0) return Make<EndOfFileToken>();
        if (in.statementEnded) in.ClearStatement();

        for (;;) {
            uint64_t count;
            const unsigned char* bytes = in.BufferedBytes(count);
            uint64_t i = 0;
            while (i < count && IsSkipped(bytes[i])) {
                if (bytes[i] == '\n') ++line;
                ++i;
            }
            if (i) SkipBlanks(i);
            if (i < count) break;
            c = in.PeekByte();
            if (c < 0 || !IsSkipped(c)) break;
            if (c == '\n') ++line;
            const bool atStart = in.AtStatementStart();
            in.GetByte();
            if (atStart) in.ClearStatement();
        }
        c = in.PeekByte();
        if (c < 0) return Make<EndOfFileToken>();

        if (IsAlpha(c)) return ReadWord();
        if (IsDigit(c) || c == '-') return ReadNumber();
        switch (c) {
            case ';':
                // Behind the fence the ";" stays in the input: every later
                // read of the statement meets it again.
                if (!statementFence) {
                    in.GetByte();
                    attributeIndex = 0;
                }
                return Make<SemicolonToken>();
            case '#':
                return ReadIdentifier();
            case '=':
                in.GetByte();
                return Make<EqualToken>();
            case '(':
                in.GetByte();
                return Make<OpenBracketToken>();
            case ')':
                in.GetByte();
                return Make<CloseBracketToken>();
            case '\'':
                return ReadString();
            case '"':
                return ReadBinaryLiteral();
            case ',':
                in.GetByte();
                ++attributeIndex;
                continue;  // commas separate, they are no tokens
            case '.':
                return ReadEnumeration();
            case '$':
            case '*':
                in.GetByte();
                return Make<EmptyParameterToken>();
            case '/': {
                in.GetByte();
                const int next = in.GetByte();
                if (next < 0) return Make<EndOfFileToken>();
                if (next != '*') return Make<UnknownSignToken>();
                // A comment runs to the next "*/".
                int previous = 0;
                for (;;) {
                    const int d = in.GetByte();
                    if (d < 0) return Make<EndOfFileToken>();
                    if (d == '\n') ++line;
                    if (previous == '*' && d == '/') break;
                    previous = d;
                }
                continue;
            }
            default: {
                if (in.IsEof()) return Make<EndOfFileToken>();
                // The first byte stands for the run in the statement's
                // text; the rest is passed over without a token or a copy.
                in.GetByte();
                if (unrecognisedBytes == 0) firstUnrecognisedLine = line;
                ++unrecognisedBytes;
                for (;;) {
                    uint64_t count;
                    const unsigned char* bytes = in.BufferedBytes(count);
                    uint64_t i = 0;
                    while (i < count && !BeginsToken(bytes[i])) ++i;
                    if (i) in.SkipUnrecorded(i);
                    unrecognisedBytes += i;
                    if (i < count) break;
                    // The buffer is used up: the next byte comes through the
                    // stream, which fills the buffer again (that one byte
                    // per buffer is all the record keeps of the run).
                    c = in.PeekByte();
                    if (c < 0 || BeginsToken(c)) break;
                    in.GetByte();
                    ++unrecognisedBytes;
                }
                return Make<UnknownSignToken>();
            }
        }
    }
}

void StepTokenizer::SkipBlanks(uint64_t count) {
    FileStream::InputStream& in = *stream;
    // Blanks before a statement's first token are no part of its text, and
    // a long run inside one is kept as one blank: the text of a statement,
    // which a forward reference copies, stays as long as its tokens however
    // many blanks a damaged file holds.
    if (in.AtStatementStart()) {
        in.SkipUnrecorded(count);
    } else if (count > kLongBlankRun) {
        in.Skip(1);
        in.SkipUnrecorded(count - 1);
    } else {
        in.Skip(count);
    }
}

Token* StepTokenizer::ReadWord() {
    FileStream::InputStream& in = *stream;
    std::string& word = scratch;
    word.clear();
    for (;;) {
        const size_t before = word.size();
        CollectWhile(in, word, [](int c) { return IsAlnum(c); });
        // FILE_DESCRIPTION reads as FILEDESCRIPTION: an "_" after a collected
        // character is dropped; a second one ends the word.
        if (word.size() == before || in.PeekByte() != '_') break;
        in.GetByte();
    }

    // The keywords are short; entity names are mostly longer.
    if (word.size() <= 6) {
        if (word == "inf") {
            auto* token = Make<RealDataTypeToken>();
            token->value = std::numeric_limits<double>::infinity();
            return token;
        }
        if (word == "ISO") {
            auto* token = Make<IsoToken>();
            token->text.assign(word.begin(), word.end());
            for (int c = in.PeekByte(); c >= 0 && c != ';'; c = in.PeekByte()) {
                token->text.push_back(static_cast<wchar_t>(in.GetByte()));
            }
            return token;
        }
        if (word == "END") {
            auto* token = Make<EndIsoToken>();
            token->text = word;
            for (int c = in.PeekByte(); c >= 0 && c != ';'; c = in.PeekByte()) token->text.push_back(static_cast<char>(in.GetByte()));
            return token;
        }
        // A HEADER word inside the header or inside a record starts no
        // header: read as a name, it ends with its statement, however many
        // stand in a row.
        if (word == "HEADER" && !readingHeader && !statementFence) return ReadHeader();
        if (word == "ENDSEC") return Make<EndsecToken>();
        if (word == "DATA") return Make<DataToken>();
    }
    auto* token = Make<EntityNameToken>();
    token->name = word;
    return token;
}

Token* StepTokenizer::ReadNumber() {
    FileStream::InputStream& in = *stream;
    std::string& text = scratch;
    text.clear();
    if (in.PeekByte() == '-') text.push_back(static_cast<char>(in.GetByte()));
    CollectWhile(in, text, [](int c) { return IsDigit(c); });
    auto real = [&]() -> Token* {
        auto* token = Make<RealDataTypeToken>();
        token->value = TextToDouble(text);
        return token;
    };
    // A real without its decimal point ("5E-04") is outside the grammar, but
    // exporters write it and mean the real: its exponent is taken with it.
    const int next = in.PeekByte();
    if (next == 'E' || next == 'e') {
        text.push_back(static_cast<char>(in.GetByte()));
        if (in.PeekByte() == '+' || in.PeekByte() == '-') text.push_back(static_cast<char>(in.GetByte()));
        CollectWhile(in, text, [](int c) { return IsDigit(c); });
        return real();
    }
    if (next == '.') {
        // The tail runs to what ends a value; a ";" or a line end also ends
        // it, so that a real cut short never takes the next record's bytes.
        CollectWhile(in, text, [](int c) { return !EndsRealTail(c); });
        return real();
    }
    const int64_t value = DigitsValue(text);
    // Beyond 32 bits: kept as the real it is, so that a real attribute reads
    // it whole and an integer attribute can tell it does not fit.
    if (value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min()) return real();
    auto* token = Make<IntegerDataTypeToken>();
    token->value = static_cast<int32_t>(value);
    return token;
}

Token* StepTokenizer::ReadIdentifier() {
    FileStream::InputStream& in = *stream;
    in.GetByte();  // "#"
    ++attributeIndex;
    std::string& digits = scratch;
    digits.clear();
    CollectWhile(in, digits, [](int c) { return IsDigit(c); });
    uint64_t value = 0;
    bool tooLarge = false;
    for (char digit : digits) {
        value = value * 10 + static_cast<uint64_t>(digit - '0');
        if (value > 0xFFFFFFFFull) {
            tooLarge = true;
            break;
        }
    }
    if (digits.empty()) throw TokenReadError{L"invalid stoul argument"};
    if (tooLarge) throw TokenReadError{L"stoul argument out of range"};
    auto* token = Make<IdentifierToken>();
    token->number = static_cast<uint32_t>(value);
    return token;
}

Token* StepTokenizer::ReadEnumeration() {
    FileStream::InputStream& in = *stream;
    in.GetByte();  // "."
    auto* token = Make<EnumerationToken>();
    token->text.clear();
    std::string& text = scratch;
    text.clear();
    // An enumeration without its closing dot ends with its statement.
    CollectWhile(in, text, [](int c) { return c != '.' && c != ';'; });
    if (in.PeekByte() == '.') in.GetByte();  // the closing "."
    token->text.resize(text.size());
    for (size_t i = 0; i < text.size(); ++i) token->text[i] = static_cast<unsigned char>(text[i]);
    return token;
}

Token* StepTokenizer::ReadBinaryLiteral() {
    FileStream::InputStream& in = *stream;
    in.GetByte();  // the opening quote
    auto* token = Make<BinaryToken>();
    token->digits.clear();
    CollectWhile(in, token->digits, [](int c) { return c != '"' && c != ';'; });
    if (in.PeekByte() == '"') in.GetByte();  // the closing quote
    return token;
}

Token* StepTokenizer::ReadString() {
    FileStream::InputStream& in = *stream;
    in.GetByte();  // the opening quote
    auto* token = Make<WstringToken>();
    std::wstring& out = token->text;
    out.clear();
    int alphabet = 1;  // ISO 8859 part used by \S\; part 1 at the start of every string
    for (;;) {
        AppendPlainRun(in, out, line);
        const int c = in.GetByte();
        if (c < 0) break;
        if (c == '\'') {
            if (in.PeekByte() != '\'') break;
            in.GetByte();
            out.push_back(L'\'');
        } else if (c == '\\') {
            DecodeEscape(out, alphabet);
        } else if (c < 0x80) {
            out.push_back(static_cast<wchar_t>(c));
        } else {
            AppendHighByte(out, c);
        }
    }
    return token;
}

// Bytes 128..255 stand outside the STEP alphabet; files from the field carry
// UTF-8 this way, so a well-formed UTF-8 sequence is taken as one character
// and any other byte as the ISO 8859-1 character of its code.
void StepTokenizer::AppendHighByte(std::wstring& out, int lead) {
    FileStream::InputStream& in = *stream;
    int length = 0;
    uint32_t value = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 2;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 3;
        value = lead & 0x07;
    }
    int taken[3];
    int count = 0;
    for (; count < length; ++count) {
        const int next = in.PeekByte();
        bool valid = next >= 0x80 && next <= 0xBF;
        if (valid && count == 0) {
            if (lead == 0xE0) valid = next >= 0xA0;
            if (lead == 0xED) valid = next <= 0x9F;  // no surrogates
            if (lead == 0xF0) valid = next >= 0x90;
            if (lead == 0xF4) valid = next <= 0x8F;
        }
        if (!valid) break;
        taken[count] = in.GetByte();
        value = (value << 6) | static_cast<uint32_t>(taken[count] & 0x3F);
    }
    if (length > 0 && count == length) {
        out.push_back(static_cast<wchar_t>(value));
        return;
    }
    out.push_back(static_cast<wchar_t>(lead));
    for (int i = 0; i < count; ++i) out.push_back(static_cast<wchar_t>(taken[i]));
}

void StepTokenizer::DecodeEscape(std::wstring& out, int& alphabet) {
    FileStream::InputStream& in = *stream;
    const int c = in.PeekByte();
    if (c == '\\') {
        in.GetByte();
        out.push_back(L'\\');
        return;
    }
    if (c == 'S') {
        in.GetByte();
        if (in.PeekByte() != '\\') {
            out.push_back(L'\\');
            out.push_back(L'S');
            return;
        }
        in.GetByte();
        const int b = in.GetByte();
        if (b < 0) return;
        const int code = (b + 128) & 0xFF;
        if (alphabet == 1) {
            out.push_back(static_cast<wchar_t>(code));
        } else {
            const char byte = static_cast<char>(code);
            const std::wstring converted = MultiByteToWide(std::string_view(&byte, 1), IsoLatinCodePage(alphabet));
            if (converted.empty()) {
                out.push_back(static_cast<wchar_t>(code));
            } else {
                out += converted;
            }
        }
        return;
    }
    if (c == 'P') {
        in.GetByte();
        const int letter = in.PeekByte();
        if (letter >= 'A' && letter <= 'Z') {
            in.GetByte();
            if (in.PeekByte() == '\\') {
                in.GetByte();
                // \PA\ .. \PI\ choose ISO 8859-1 .. -9; any other letter names no
                // alphabet this reader knows, and the current one stays.
                if (letter <= 'I') alphabet = letter - 'A' + 1;
                return;
            }
            out.push_back(L'\\');
            out.push_back(L'P');
            out.push_back(static_cast<wchar_t>(letter));
            return;
        }
        out.push_back(L'\\');
        out.push_back(L'P');
        return;
    }
    if (c == 'X') {
        in.GetByte();
        const int kind = in.PeekByte();
        if (kind == '\\') {
            in.GetByte();
            const int high = in.GetByte();
            if (high < 0) return;
            const int low = in.GetByte();
            if (low < 0) return;
            out.push_back(static_cast<wchar_t>(((HexValue(high) << 4) + HexValue(low)) & 0xFF));
            return;
        }
        if (kind == '2' || kind == '4') {
            in.GetByte();
            if (in.PeekByte() == '\\') in.GetByte();
            DecodeHexGroups(out, kind == '2' ? 4 : 8);
            return;
        }
        // "\X" before anything else is dropped; that character is read normally.
        return;
    }
    // Any other backslash stays; the next character is read normally.
    out.push_back(L'\\');
}

// The groups of \X2\ (UTF-16 units, surrogate pairs joined) or \X4\ (code
// points), up to the closing \X0\.
void StepTokenizer::DecodeHexGroups(std::wstring& out, int digits) {
    FileStream::InputStream& in = *stream;
    uint32_t pendingHigh = 0;
    for (;;) {
        const int c = in.PeekByte();
        // A quote cannot be a digit: a group run without its \X0\ ends there
        // instead of eating the end of the string.
        if (c < 0 || c == '\\' || c == '\'') break;
        uint32_t value = 0;
        for (int i = 0; i < digits; ++i) {
            const int d = in.PeekByte();
            if (d < 0 || d == '\\' || d == '\'') break;
            in.GetByte();
            value = (value << 4) + static_cast<uint32_t>(HexValue(d));
        }
        if (digits == 4) {
            if (value >= 0xD800 && value <= 0xDBFF) {
                if (pendingHigh) out.push_back(static_cast<wchar_t>(pendingHigh));
                pendingHigh = value;
                continue;
            }
            if (value >= 0xDC00 && value <= 0xDFFF && pendingHigh) {
                value = 0x10000 + ((pendingHigh - 0xD800) << 10) + (value - 0xDC00);
                pendingHigh = 0;
            }
        }
        if (pendingHigh) {
            out.push_back(static_cast<wchar_t>(pendingHigh));
            pendingHigh = 0;
        }
        out.push_back(static_cast<wchar_t>(value));
    }
    if (pendingHigh) out.push_back(static_cast<wchar_t>(pendingHigh));
    // The closing \X0\, as far as it is there.
    static const char kClose[] = "\\X0\\";
    for (int i = 0; i < 4; ++i) {
        const int c = in.PeekByte();
        if (c < 0 || (c != kClose[i] && !(i == 1 && c == 'x'))) break;
        in.GetByte();
    }
}

std::wstring StepTokenizer::ReadHeaderString() {
    Token* token = NextToken();
    if (auto* text = TokenAs<WstringToken>(token)) return text->text;
    if (token->TypeCode() == kHeaderToken) delete token;
    return std::wstring();
}

void StepTokenizer::SkipThrough(int tokenType) {
    for (;;) {
        Token* token = NextToken();
        const int type = token->TypeCode();
        if (type == kHeaderToken) delete token;
        if (type == tokenType || type == kEndOfFileToken) return;
    }
}

void StepTokenizer::ReadHeaderList(std::vector<std::wstring>& out) {
    Token* first = PeekToken();
    if (first->TypeCode() == kEmptyParameterToken) {
        NextToken();
        return;
    }
    if (first->TypeCode() != kOpenBracketToken) {
        // Not a list: one value stands in its place.
        const std::wstring text = ReadHeaderString();
        if (!text.empty()) out.push_back(text);
        return;
    }
    NextToken();
    for (;;) {
        const int type = PeekToken()->TypeCode();
        if (type == kCloseBracketToken) {
            NextToken();
            return;
        }
        if (type == kEndOfFileToken) return;
        out.push_back(ReadHeaderString());
    }
}

HeaderToken* StepTokenizer::ReadHeader() {
    auto header = std::make_unique<HeaderToken>();
    readingHeader = true;
    struct Leave {
        bool& flag;
        ~Leave() { flag = false; }
    } leave{readingHeader};
    bool description = false, name = false, schema = false;

    // The header's records are found by their names, so that one left out
    // (an exporter that writes no FILE_NAME) leaves the others readable.
    bool ended = false;
    // Takes the rest of a record through its ";"; false when the header
    // ended first. A DATA met without ENDSEC is left for the reader.
    auto takeRecordEnd = [this](Token* token) {
        for (;; token = NextToken()) {
            const int type = token->TypeCode();
            if (type == kHeaderToken) delete token;
            if (type == kSemicolonToken) return true;
            if (type == kDataToken) peeked = token;
            if (type == kEndsecToken || type == kEndOfFileToken || type == kDataToken) return false;
        }
    };
    while (!ended) {
        Token* token = NextToken();
        auto* record = TokenAs<EntityNameToken>(token);
        if (!record) {
            ended = !takeRecordEnd(token);
            continue;
        }
        const std::string recordName = record->name;
        if (recordName == "FILEDESCRIPTION" && !description) {
            description = true;
            // FILE_DESCRIPTION((description...), implementationLevel)
            SkipThrough(kOpenBracketToken);
            ReadHeaderList(header->description);
            header->implementationLevel = ReadHeaderString();
        } else if (recordName == "FILENAME" && !name) {
            name = true;
            // FILE_NAME(name, timeStamp, (author...), (organization...),
            //           preprocessorVersion, originatingSystem, authorization)
            SkipThrough(kOpenBracketToken);
            header->name = ReadHeaderString();
            header->timeStamp = ReadHeaderString();
            ReadHeaderList(header->author);
            ReadHeaderList(header->organization);
            header->preprocessorVersion = ReadHeaderString();
            header->originatingSystem = ReadHeaderString();
            header->authorization = ReadHeaderString();
        } else if (recordName == "FILESCHEMA" && !schema) {
            schema = true;
            // FILE_SCHEMA((identifier, ...)): the first identifier only.
            SkipThrough(kOpenBracketToken);
            std::vector<std::wstring> identifiers;
            ReadHeaderList(identifiers);
            if (!identifiers.empty()) header->schemaIdentifier = identifiers.front();
        }
        // The record's end, and the whole of any other record (FILE_POPULATION ...).
        ended = !takeRecordEnd(NextToken());
    }
    if (!description) header->missingRecords.push_back(L"FILE_DESCRIPTION");
    if (!name) header->missingRecords.push_back(L"FILE_NAME");
    if (!schema) header->missingRecords.push_back(L"FILE_SCHEMA");
    // The ";" after ENDSEC.
    if (!peeked && PeekToken()->TypeCode() == kSemicolonToken) NextToken();
    return header.release();
}
