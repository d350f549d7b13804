#include "ifc/core/io/StepTokenizer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ifc/core/services/Utilities.h"

namespace {

// Token objects kept per type for the next statements; a huge statement's
// surplus is freed.
constexpr size_t kMaxFreeTokensPerType = 4096;

// Blanks in a row inside a statement beyond which its recorded text keeps
// only one.
constexpr uint64_t kLongBlankRun = 4096;

inline bool IsDigit(int c) { return c >= '0' && c <= '9'; }
inline bool IsAlpha(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool IsAlnum(int c) { return IsDigit(c) || IsAlpha(c); }
// White space between tokens.
inline bool IsSkipped(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
// The characters of a keyword: the format's upper-case letters include "_"
// (lower case is read too, as exporters write it).
inline bool InKeyword(int c) { return IsAlnum(c) || c == '_'; }
// Whether byte c ends a line, given the byte before it: LF, CR LF (counted
// at its CR) and a lone CR each end one.
inline bool EndsLine(int c, int before) { return c == '\r' || (c == '\n' && before != '\r'); }

// Bytes that begin a token or separate tokens; every other byte is junk.
inline bool BeginsToken(int c) {
    switch (c) {
        case ';': case '#': case '=': case '(': case ')': case '\'': case '"':
        case ',': case '.': case '$': case '*': case '/': case '-': case '+': case '!':
            return true;
        default:
            return InKeyword(c) || IsSkipped(c);
    }
}

// Bytes that a number's token runs over: digits, signs, points and letters
// (of an exponent, or of damage that must not be left for the next token);
// one table look-up per byte of a number.
struct NumberBytes {
    bool in[256] = {};
    constexpr NumberBytes() {
        for (int c = '0'; c <= '9'; ++c) in[c] = true;
        for (int c = 'A'; c <= 'Z'; ++c) in[c] = in[c + 32] = true;
        in['.'] = in['+'] = in['-'] = true;
    }
};
constexpr NumberBytes kNumberBytes;
inline bool InNumber(int c) { return kNumberBytes.in[c & 0xFF]; }

// What a number's text is. The format writes [sign] digits "." [digits]
// ["E" [sign] digits] for a real and [sign] digits for an integer; an
// exponent without the point ("5E-04") and a point without digits before
// it ("-.5", PointFirst) are taken as the reals they mean, as exporters
// write them.
enum class NumberForm { Integer, Real, PointFirst, Damaged };
NumberForm FormOf(std::string_view text) {
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const size_t digitsStart = i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    size_t mantissaDigits = i - digitsStart;
    bool real = false;
    bool pointFirst = false;
    if (i < text.size() && text[i] == '.') {
        real = true;
        pointFirst = mantissaDigits == 0;
        const size_t fraction = ++i;
        while (i < text.size() && IsDigit(text[i])) ++i;
        mantissaDigits += i - fraction;
    }
    if (mantissaDigits == 0) return NumberForm::Damaged;
    if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
        real = true;
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        const size_t exponent = i;
        while (i < text.size() && IsDigit(text[i])) ++i;
        if (i == exponent) return NumberForm::Damaged;
    }
    if (i != text.size()) return NumberForm::Damaged;
    if (!real) return NumberForm::Integer;
    return pointFirst ? NumberForm::PointFirst : NumberForm::Real;
}

inline bool IsHexDigit(int c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

inline int HexValue(int c) {
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    return c < 'A' ? c - 48 : c - 55;
}

// Locale-independent conversion of a number's text (of the forms FormOf takes).
double TextToDouble(const std::string& text) {
    const char* begin = text.data();
    const char* end = begin + text.size();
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

// Digits with an optional leading sign, as an INTEGER value: false when the
// value lies beyond what 64 bits hold. The smallest int64 is the mark of a
// missing INTEGER, never a value read, so the range is symmetric.
bool IntegerValue(const std::string& text, int64_t& value) {
    constexpr uint64_t kLargest = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) i = 1;
    uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const auto digit = static_cast<uint64_t>(text[i] - '0');
        // Only a value of nineteen digits or more is looked at twice.
        if (magnitude >= kLargest / 10 && (magnitude > kLargest / 10 || digit > kLargest % 10)) return false;
        magnitude = magnitude * 10 + digit;
    }
    value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

// Appends the bytes from the current position on that pred takes, up to
// one more than `limit`; the rest of the run is passed over and not
// recorded, so that a token costs no more than the limit however long the
// file makes it. Returns whether the run was longer than the limit (the
// bytes kept then say so again when the statement is read a second time).
template <class Pred>
bool CollectWhile(FileStream::InputStream& in, std::string& out, Pred pred, size_t limit) {
    for (;;) {
        uint64_t count;
        const unsigned char* bytes = in.BufferedBytes(count);
        uint64_t i = 0;
        while (i < count && pred(bytes[i])) ++i;
        if (i) {
            const uint64_t room = out.size() > limit ? 0 : limit + 1 - out.size();
            const uint64_t taken = std::min<uint64_t>(i, room);
            if (taken) {
                out.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(taken));
                in.Skip(taken);
            }
            if (i > taken) in.SkipUnrecorded(i - taken);
        }
        if (i < count) return out.size() > limit;
        // The buffer is used up: the next byte comes through the stream.
        const int c = in.PeekByte();
        if (c < 0 || !pred(c)) return out.size() > limit;
        if (out.size() <= limit) {
            out.push_back(static_cast<char>(in.GetByte()));
        } else {
            in.GetUnrecorded();
        }
    }
}

// Appends the ASCII bytes other than NUL, quote and backslash that the
// current buffer holds from the current position on, widened when the text
// is wide; the line ends among them are counted into `line`, `before` being
// the byte before them and becoming the last one taken.
template <class Text>
void AppendPlainRun(FileStream::InputStream& in, Text& out, int32_t& line, int& before) {
    uint64_t count;
    const unsigned char* bytes = in.BufferedBytes(count);
    uint64_t i = 0;
    while (i < count && bytes[i] < 0x80 && bytes[i] != '\'' && bytes[i] != '\\' && bytes[i] != 0) ++i;
    if (!i) return;
    const size_t old = out.size();
    out.resize(old + static_cast<size_t>(i));
    for (uint64_t k = 0; k < i; ++k) out[old + k] = static_cast<typename Text::value_type>(bytes[k]);
    // Most strings hold no line end at all.
    if (std::find_if(bytes, bytes + i, [](unsigned char c) { return c == '\n' || c == '\r'; }) != bytes + i) {
        for (uint64_t k = 0; k < i; ++k) {
            if (EndsLine(bytes[k], before)) ++line;
            before = bytes[k];
        }
    }
    before = bytes[i - 1];
    in.Skip(i);
}

// What a damage of the statement's structure met in a header record does
// there; null for the damage of a text, which the reader reports itself.
const wchar_t* HeaderDamageText(TokenDamage damage) {
    switch (damage) {
        case TokenDamage::EmptyPosition:
            return L"it has an empty position where a value belongs";
        case TokenDamage::MissingSeparator:
            return L"it has two values without a comma between them; each is read in its place";
        case TokenDamage::StrayCloseBracket:
            return L"it has a closing bracket before more values; the bracket is passed over and the values after "
                   L"it are read in their places";
        case TokenDamage::StrayCloseBeforeValue:
            return L"it has a closing bracket before a value without its comma; the bracket is passed over and the "
                   L"values are read in their places";
        case TokenDamage::LongText:
        case TokenDamage::StringEscape:
        case TokenDamage::NulCharacter:
            return nullptr;
        default:
            return L"it holds a damaged value";
    }
}

// Whether the bytes, which begin with "#", begin the head of a statement
// ("#n ="); Unknown when they end before they tell (the buffer ends there).
enum class Head : uint8_t { No, Yes, Unknown };
Head BeginsHead(const unsigned char* bytes, uint64_t count) {
    uint64_t i = 1;
    while (i < count && IsDigit(bytes[i])) ++i;
    if (i == 1 && i < count) return Head::No;
    while (i < count && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\n' || bytes[i] == '\r')) ++i;
    if (i >= count) return Head::Unknown;
    return bytes[i] == '=' ? Head::Yes : Head::No;
}

}  // namespace

StepTokenizer::StepTokenizer(const std::wstring& path, uint64_t bufferSize, MessageCallback messageCallback,
                             const std::wstring& shownPath)
    : messageCallback(messageCallback), source(shownPath.empty() ? path : shownPath) {
    const std::wstring extension = GetLowerExtension(path);
    if (extension == L".ifc") {
        stream = std::make_unique<FileStream::InputFileStream>(path, messageCallback, bufferSize, shownPath);
    } else if (extension == L".ifczip" || extension == L".pkz") {
        stream = std::make_unique<FileStream::InputZipFileStream>(path, messageCallback, bufferSize);
    } else {
        if (messageCallback) messageCallback("could_not_open_file_extension", L" " + ShownPath(path), 0);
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
    if (peeked || pending != Pending::None || aborted || !stream) return false;
    FileStream::InputStream& in = *stream;
    if (in.statementEnded) in.ClearStatement();
    // Only a head that the current buffer holds whole is read here.
    uint64_t count;
    const unsigned char* bytes = in.BufferedBytes(count);
    uint64_t i = 0;
    int32_t lines = 0;
    auto blanks = [&]() {
        while (i < count && (bytes[i] == ' ' || bytes[i] == '\n' || bytes[i] == '\r' || bytes[i] == '\t')) {
            if (EndsLine(bytes[i], i > 0 ? bytes[i - 1] : 0)) ++lines;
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
    const uint64_t nameLimit = nameStart + LongestName();
    while (i < count && IsAlnum(bytes[i]) && i <= nameLimit) ++i;
    // A name longer than any schema has is left to NextToken, which shortens it.
    if (i >= count || bytes[i] == '_' || i > nameLimit) return false;
    const uint64_t nameEnd = i;
    blanks();
    if (i >= count || bytes[i] != '(') return false;
    ++i;
    name = std::string_view(reinterpret_cast<const char*>(bytes) + nameStart, nameEnd - nameStart);
    number = value;
    line += lines;
    ++attributeIndex;  // as the instance name's token counts it
    place = Place::AfterOpen;
    depth = 1;
    complexParts = false;
    in.Skip(i);
    return true;
}

namespace {

// The first position from i on that holds one of Stops or a line end, or
// count. Most of a statement is plain, so it is passed sixteen bytes at a
// time where the processor can.
template <char... Stops>
inline uint64_t FindStop(const unsigned char* bytes, uint64_t i, uint64_t count) {
#if defined(__SSE2__)
    while (i + 16 <= count) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
        ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(v, _mm_set1_epi8(Stops)))), ...);
        const int mask = _mm_movemask_epi8(hits);
        if (mask != 0) return i + static_cast<uint64_t>(__builtin_ctz(static_cast<unsigned>(mask)));
        i += 16;
    }
#endif
    while (i < count && !((bytes[i] == static_cast<unsigned char>(Stops)) || ...) && bytes[i] != '\n' && bytes[i] != '\r')
        ++i;
    return i;
}

// The run of bytes other than Stops, for PassRun: the byte test and the
// scan to the next stop or line end.
template <char... Stops>
struct RunUntil {
    bool operator()(int c) const { return !((c == static_cast<unsigned char>(Stops)) || ...); }
    uint64_t operator()(const unsigned char* bytes, uint64_t i, uint64_t count) const {
        return FindStop<Stops...>(bytes, i, count);
    }
};

// The run of bytes pred takes, for PassRun, scanned one byte at a time.
template <class Pred>
struct ByteRun {
    Pred pred;
    bool operator()(int c) const { return pred(c); }
    uint64_t operator()(const unsigned char* bytes, uint64_t i, uint64_t count) const {
        while (i < count && pred(bytes[i]) && bytes[i] != '\n' && bytes[i] != '\r') ++i;
        return i;
    }
};
template <class Pred>
ByteRun(Pred) -> ByteRun<Pred>;

// Blanks a head "#n =" may hold between its number and its "=".
constexpr int kMaxHeadBlanks = 64;

}  // namespace

template <class Run>
uint64_t StepTokenizer::PassRun(Run run, uint64_t& keep, int before, bool* lastKept) {
    FileStream::InputStream& in = *stream;
    uint64_t passed = 0;
    bool kept = true;
    for (;;) {
        uint64_t count;
        const unsigned char* bytes = in.BufferedBytes(count);
        if (count == 0) {
            // The buffer is used up: the next byte comes through the stream.
            const int c = in.PeekByte();
            if (c < 0 || !run(c)) break;
            kept = keep > 0;
            if (kept) {
                in.GetByte();
                --keep;
            } else {
                in.GetUnrecorded();
            }
            if (EndsLine(c, before)) ++line;
            before = c;
            ++passed;
            continue;
        }
        uint64_t i = 0;
        for (;;) {
            i = run(bytes, i, count);
            if (i >= count || !run(bytes[i])) break;
            if (EndsLine(bytes[i], i ? bytes[i - 1] : before)) ++line;
            ++i;
        }
        if (i == 0) break;
        const uint64_t recorded = std::min(i, keep);
        if (recorded) in.Skip(recorded);
        if (i > recorded) in.SkipUnrecorded(i - recorded);
        keep -= recorded;
        kept = recorded == i;
        before = bytes[i - 1];
        passed += i;
        if (i < count) break;
    }
    if (lastKept) *lastKept = kept;
    return passed;
}

bool StepTokenizer::SkipStatement() {
    if (peeked) {
        const int type = peeked->TypeCode();
        if (type == kHeaderToken) delete peeked;
        peeked = nullptr;
        if (type == kSemicolonToken || type == kEndOfFileToken) return type == kSemicolonToken;
    }
    // Brackets taken after the record's closing one belong to the
    // statement passed over.
    if (pending == Pending::Close) pending = Pending::None;
    // A keyword met where the ";" belongs ends the statement; it is handed
    // out next.
    if (pending == Pending::Keep) {
        EndStatement();
        return true;
    }
    if (pending == Pending::Head || pending == Pending::Equal) {
        // The head met early begins the statement passed over; no byte has
        // been taken since, so its record is started here.
        if (stream->statementEnded) stream->ClearStatement();
        pending = Pending::None;
    }
    if (pending == Pending::None && (aborted || !stream)) return false;
    FileStream::InputStream& in = *stream;
    // Runs of bytes that change nothing pass at the speed of a byte scan;
    // quotes, comments, semicolons and instance names are looked at. The
    // head of the next statement met on the way ends this one (TakeHead).
    while (pending == Pending::None) {
        uint64_t keep = kLongBlankRun;
        if (readingAddresses) {
            PassRun(RunUntil<';', '\'', '/', '#', '<'>(), keep);
        } else {
            PassRun(RunUntil<';', '\'', '/', '#'>(), keep);
        }
        const int c = in.GetByte();
        if (c < 0) return false;
        if (c == ';') break;
        if (c == '\'') {
            if (!PassStringRest(kLongBlankRun)) return false;
        } else if (c == '<') {
            if (!PassAddressRest()) return false;
        } else if (c == '/') {
            if (in.PeekByte() == '*' && !SkipComment()) return false;
        } else {
            // "#": a reference, or the head of the next statement. Digits
            // (ten at most, as below) followed in the buffer by a byte other
            // than "=" or a blank make a reference, passed at once with its
            // digits recorded; only a possible head is read byte by byte.
            uint64_t count;
            const unsigned char* bytes = in.BufferedBytes(count);
            uint64_t k = 0;
            while (k < count && k < 10 && IsDigit(bytes[k])) ++k;
            if (k < count && bytes[k] != '=' && bytes[k] != ' ' && bytes[k] != '\t' && bytes[k] != '\n' &&
                bytes[k] != '\r') {
                if (k) in.Skip(k);
                continue;
            }
            const uint64_t recordedBefore = in.RecordedLength() - 1;
            uint64_t number = 0;
            int digits = 0;
            for (int d = in.PeekByte(); IsDigit(d) && digits < 10; d = in.PeekByte(), ++digits)
                number = number * 10 + static_cast<uint64_t>(in.GetByte() - '0');
            if (digits > 0) TakeHead(number, recordedBefore);
        }
    }
    // The statement ended at its ";", or where the next one's head was met.
    if (pending == Pending::End) pending = Pending::Head;
    EndStatement();
    return true;
}

bool StepTokenizer::PassAddressRest() {
    uint64_t keep = kLongBlankRun;
    PassRun(RunUntil<'>'>(), keep);
    return stream->GetByte() >= 0;  // the ">"
}

const char* StepTokenizer::BeginsAddressedSection(Token* token) {
    auto* name = TokenAs<EntityNameToken>(token);
    if (!name) return nullptr;
    const char* section = name->name == "REFERENCE" ? "REFERENCE" : name->name == "ANCHOR" ? "ANCHOR" : nullptr;
    if (!section || PeekToken()->TypeCode() != kSemicolonToken) return nullptr;
    NextToken();
    return section;
}

Token* StepTokenizer::PassAddressedSection(bool& cut) {
    cut = false;
    readingAddresses = true;
    struct Leave {
        bool& flag;
        ~Leave() { flag = false; }
    } leave{readingAddresses};
    for (;;) {
        Token* token = NextToken();
        const int type = token->TypeCode();
        if (type == kEndOfFileToken || type == kEndIsoToken || type == kDataToken) return token;
        if (type == kHeaderToken) delete token;
        const bool ended = type == kSemicolonToken || SkipStatement();
        DeleteStatementTokens();
        if (!ended) {
            cut = true;
            return Make<EndOfFileToken>();
        }
        if (type == kEndsecToken) return token;  // shared: it outlives the statement's tokens
    }
}

bool StepTokenizer::PassSignatureSection() {
    FileStream::InputStream& in = *stream;
    static constexpr std::string_view kEnd = "ENDSEC";
    size_t matched = 0;  // the bytes last passed end with this much of ENDSEC
    int before = 0;
    for (int c = in.PeekByte(); c >= 0; c = in.PeekByte()) {
        in.GetUnrecorded();
        if (EndsLine(c, before)) ++line;
        before = c;
        if (matched == kEnd.size()) {
            if (c == ';') {
                EndStatement();
                return true;
            }
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
        }
        matched = matched < kEnd.size() && c == kEnd[matched] ? matched + 1 : c == kEnd[0] ? 1 : 0;
    }
    return false;
}

bool StepTokenizer::PassStringRest(uint64_t keep, int before) {
    FileStream::InputStream& in = *stream;
    for (;;) {
        uint64_t left = keep;
        PassRun(RunUntil<'\''>(), left, before);
        if (in.GetByte() < 0) return false;  // the closing quote, or the first of a doubled one
        if (in.PeekByte() != '\'') return true;
        in.GetByte();
        before = '\'';
    }
}

bool StepTokenizer::TakeHeadEquals() {
    FileStream::InputStream& in = *stream;
    int before = 0;
    for (int blanks = 0; blanks <= kMaxHeadBlanks; ++blanks) {
        const int c = in.PeekByte();
        if (c == '=') {
            in.GetByte();
            return true;
        }
        if (blanks == kMaxHeadBlanks || (c != ' ' && c != '\t' && c != '\n' && c != '\r')) return false;
        in.GetByte();
        if (EndsLine(c, before)) ++line;
        before = c;
    }
    return false;
}

bool StepTokenizer::TakeHead(uint64_t number, uint64_t recordedBefore) {
    if (number > kLargestInstanceNumber || !TakeHeadEquals()) return false;
    stream->EndStatementBefore(stream->RecordedLength() - recordedBefore);
    pending = Pending::End;
    pendingNumber = static_cast<uint32_t>(number);
    NoteDamage(TokenDamage::MissingSemicolon, "#" + std::to_string(number) + "=");
    return true;
}

// Rare, as PassRecordClose: kept out of ReadToken.
[[gnu::noinline]] Token* StepTokenizer::TakePending() {
    switch (pending) {
        case Pending::End:
            // Behind the fence the end stays, as a ";" would.
            if (!statementFence) {
                pending = Pending::Head;
                EndStatement();
            }
            return Make<SemicolonToken>();
        case Pending::Head: {
            // The record of the next statement begins with the head met
            // early; no byte has been taken since, so it is started here.
            if (stream->statementEnded) stream->ClearStatement();
            pending = Pending::Equal;
            ++attributeIndex;  // as the instance name's token counts it
            auto* token = Make<IdentifierToken>();
            token->number = pendingNumber;
            return token;
        }
        case Pending::Keep:
            // Behind the fence the record's end stays, as a ";" would.
            if (statementFence) return Make<SemicolonToken>();
            pending = Pending::None;
            return std::exchange(keptToken, nullptr);
        case Pending::Close:
            // A ")" taken while looking for a comma after the record's
            // closing bracket: handed out as if read now.
            if (--closesPending == 0) pending = Pending::None;
            if (depth > 0) --depth;
            if (place != Place::Outside) place = Place::AfterValue;
            return Make<CloseBracketToken>();
        default:
            pending = Pending::None;
            place = Place::Outside;
            depth = 0;
            complexParts = false;
            return Make<EqualToken>();
    }
}

StepTokenizer::Opening StepTokenizer::ReadOpening() {
    Opening opening;
    if (stream && !aborted) {
        FileStream::InputStream& in = *stream;
        // A UTF-8 byte-order mark says nothing a STEP file needs (its
        // texts are ASCII): it is passed over, unrecorded. Part of one is
        // no opening of a STEP file, whatever follows it.
        if (in.PeekByte() == 0xEF) {
            in.GetUnrecorded();
            if (in.PeekByte() != 0xBB) return opening;
            in.GetUnrecorded();
            if (in.PeekByte() != 0xBF) return opening;
            in.GetUnrecorded();
            opening.byteOrderMark = true;
        }
    }
    bool isoFirst = false, semicolonSecond = false;
    for (int place = 0; place < 3; ++place) {
        Token* token = NextToken();
        if (token->TypeCode() == kEndOfFileToken) {
            opening.empty = place == 0;
            break;
        }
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
        if (messageCallback) messageCallback(std::string(), FileStream::NoMemoryToRead(source), 0);
    }
    aborted = true;
    return Make<EndOfFileToken>();
}

Token* StepTokenizer::ReadToken() {
    if (pending != Pending::None) return TakePending();
    FileStream::InputStream& in = *stream;
    for (;;) {
        if (in.PeekByte() < 0) return Make<EndOfFileToken>();
        if (in.statementEnded) in.ClearStatement();
        // Most tokens follow the one before without a blank.
        if (IsSkipped(in.PeekByte())) SkipBlankRun();
        const int c = in.PeekByte();
        if (c < 0) return Make<EndOfFileToken>();

        if (IsAlpha(c) || c == '_') return ReadWord();
        if (IsDigit(c) || c == '-' || c == '+') return ReadNumber();
        switch (c) {
            case ';':
                place = Place::Outside;
                depth = 0;
                complexParts = false;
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
                place = Place::Outside;
                depth = 0;
                complexParts = false;
                return Make<EqualToken>();
            case '(':
                in.GetByte();
                if (place == Place::AfterValue) NoteDamage(TokenDamage::MissingSeparator, std::string_view());
                // "#n=(" opens the parts of a complex instance.
                if (place == Place::Outside && depth == 0) complexParts = true;
                place = Place::AfterOpen;
                ++depth;
                if (depth < 64) partGroups &= ~(uint64_t{1} << depth);
                return Make<OpenBracketToken>();
            case ')':
                // ",)": the position before the bracket is empty.
                if (place == Place::AfterComma) {
                    place = Place::AfterValue;
                    return Damaged(TokenDamage::EmptyPosition, ",)");
                }
                in.GetByte();
                // The bracket that closes a record's values: mostly its ";"
                // follows at once; anything else is looked at closer.
                if (depth == 1 && (statementFence || readingHeader) && in.PeekByte() != ';') {
                    Token* close = PassRecordClose();
                    if (!close) continue;
                    return close;
                }
                if (depth > 0) --depth;
                if (place != Place::Outside) place = Place::AfterValue;
                return Make<CloseBracketToken>();
            case '\'':
                BeginValue();
                return ReadString();
            case '"':
                BeginValue();
                return ReadBinaryLiteral();
            case ',':
                // "(," and ",,": the position before this comma is empty;
                // the comma is read next, after the unset value of that
                // position.
                if (place == Place::AfterOpen || place == Place::AfterComma) {
                    place = Place::AfterValue;
                    return Damaged(TokenDamage::EmptyPosition, ",,");
                }
                in.GetByte();
                // An attribute's place in its record: commas inside its
                // nested values and its references count for nothing.
                if (depth == 1) ++attributeIndex;
                if (place != Place::Outside) place = Place::AfterComma;
                continue;  // commas separate, they are no tokens
            case '.':
                BeginValue();
                return ReadEnumeration();
            case '$':
            case '*': {
                // "*" has a shared instance of its own, so that no token is
                // written while other threads read theirs.
                static EmptyParameterToken derived(true);
                const bool star = in.GetByte() == '*';
                BeginValue();
                return star ? &derived : Make<EmptyParameterToken>();
            }
            case '/': {
                in.GetByte();
                if (in.PeekByte() != '*') {
                    // A slash that begins no comment is junk.
                    BeginValue();
                    return Make<UnknownSignToken>();
                }
                if (!SkipComment()) return Make<EndOfFileToken>();
                continue;
            }
            default:
                if (in.IsEof()) return Make<EndOfFileToken>();
                if (c == '<' && readingAddresses) {
                    in.GetByte();
                    BeginValue();
                    return PassAddressRest() ? static_cast<Token*>(Make<AddressToken>()) : Make<EndOfFileToken>();
                }
                if (c == '!') {
                    // "!" and a keyword make a user-defined keyword; any
                    // other "!" is junk.
                    in.GetByte();
                    if (InKeyword(in.PeekByte())) return ReadWord(true);
                    BeginValue();
                    if (unrecognisedBytes == 0) firstUnrecognisedLine = line;
                    ++unrecognisedBytes;
                    return Make<UnknownSignToken>();
                }
                // Junk stands where a value would: it is one, reported by
                // whoever reads it.
                BeginValue();
                SkipJunkRun();
                return Make<UnknownSignToken>();
        }
    }
}

// Kept out of ReadToken, whose every token would otherwise pay for its size.
[[gnu::noinline]] Token* StepTokenizer::PassRecordClose() {
    FileStream::InputStream& in = *stream;
    // The bracket that closes the values of a record, and any further ")"
    // after it: blanks, line ends and comments are looked past alike (they
    // would be passed over before the next token anyway), so that what
    // stands next is seen wherever it stands.
    uint64_t further = 0;
    bool slash = false;  // a "/" that begins no comment was taken
    for (;;) {
        const int c = in.PeekByte();
        if (IsSkipped(c)) {
            SkipBlankRun();
        } else if (c == ')') {
            in.GetByte();
            ++further;
        } else if (c == '/') {
            in.GetByte();
            if (in.PeekByte() != '*') {
                slash = true;
                break;
            }
            if (!SkipComment()) break;  // the input ends inside it
        } else {
            break;
        }
    }
    const int next = slash ? '/' : in.PeekByte();
    // A comma says that values follow, which the brackets closed off early:
    // they are passed over, so that the values are read in their places.
    if (next == ',') {
        NoteDamage(TokenDamage::StrayCloseBracket, further ? "))" : ")");
        return nullptr;
    }
    // A value without its comma: read as if the comma stood there.
    auto valueWithoutComma = [this, further]() {
        NoteDamage(TokenDamage::StrayCloseBeforeValue, further ? "))" : ")");
        ++attributeIndex;
    };
    bool ends = next < 0 || next == ';';
    if (!ends && readingHeader) {
        // The header's values are texts, lists and "$"; anything else
        // (the next record's name) is no value of this record.
        ends = next != '\'' && next != '(' && next != '$' && next != '*';
    } else if (!ends && next == '#') {
        // A reference, or the head of the next statement ("#n ="), whose
        // ";" is missing: the record ends at its bracket then, and the
        // statement's end finds the head.
        uint64_t count = 0;
        const unsigned char* bytes = in.BufferedBytes(count);
        const Head head = BeginsHead(bytes, count);
        if (head == Head::Unknown) return ReferenceAfterClose(further);
        ends = head == Head::Yes;
    } else if (!ends && IsAlpha(next)) {
        // A typed value or an inline instance; or a keyword ("ENDSEC")
        // where the record's ";" is missing, handed out after it.
        place = Place::AfterComma;
        Token* word = ReadWord();
        const int type = word->TypeCode();
        if (type == kEntityNameToken || type == kRealDataTypeToken) {
            valueWithoutComma();
            return word;
        }
        // A word the input ends in is none: the record ends at its bracket
        // as the input does after it.
        if (type != kEndOfFileToken) {
            NoteDamage(TokenDamage::MissingSemicolon,
                       type == kEndsecToken ? "ENDSEC" : type == kDataToken ? "DATA" : "END-ISO-10303-21");
            keptToken = word;
            pending = Pending::Keep;
            further = 0;
        }
        ends = true;
    }
    if (!ends) {
        valueWithoutComma();
        place = Place::AfterComma;
        if (!slash) return nullptr;
        BeginValue();  // a slash that begins no comment is junk in the value's place
        return Make<UnknownSignToken>();
    }
    // No value follows: the first bracket ends the record, the others are
    // handed out after it as they stand.
    if (further) {
        closesPending = further;
        pending = Pending::Close;
    }
    if (depth > 0) --depth;
    if (place != Place::Outside) place = Place::AfterValue;
    return Make<CloseBracketToken>();
}

[[gnu::noinline]] Token* StepTokenizer::ReferenceAfterClose(uint64_t further) {
    // Where the buffer ends inside "#n =" or "#n", the bytes that tell are
    // read as they come, across the buffer's end: the same answer as where
    // the buffer holds them, whatever the buffer's size.
    FileStream::InputStream& in = *stream;
    const uint64_t recordedBefore = in.RecordedLength();
    in.GetByte();  // "#"
    std::string& text = scratch;
    text.assign(1, '#');
    uint64_t number = 0;
    while (IsDigit(in.PeekByte()) && text.size() <= 10) {
        const int digit = in.GetByte();
        text.push_back(static_cast<char>(digit));
        number = number * 10 + static_cast<uint64_t>(digit - '0');
    }
    const bool digits = text.size() > 1 && !IsDigit(in.PeekByte());
    if (digits && TakeHead(number, recordedBefore)) {
        // The record ends at its bracket; brackets too many before the
        // missing ";" change nothing.
        if (depth > 0) --depth;
        if (place != Place::Outside) place = Place::AfterValue;
        return Make<CloseBracketToken>();
    }
    // A reference after the record's bracket, without its comma: read in
    // its place, as if the comma stood there.
    NoteDamage(TokenDamage::StrayCloseBeforeValue, further ? "))" : ")");
    ++attributeIndex;
    place = Place::AfterValue;
    if (text.size() == 1) return ReadDamagedName();
    if (!digits || number > kLargestInstanceNumber) {
        CollectWhile(in, text, [](int c) { return IsDigit(c); }, longestText);
        return Damaged(TokenDamage::InstanceName, text);
    }
    auto* token = Make<IdentifierToken>();
    token->number = static_cast<uint32_t>(number);
    return token;
}

inline bool StepTokenizer::EndsInsideRecord() {
    // Mostly a comma or a bracket follows: decided by the one byte.
    const int next = stream->PeekByte();
    if (next >= 0 && !IsSkipped(next)) return false;
    return (depth > 0 || statementFence) && !readingHeader && (next < 0 || OnlyBlanksRemain());
}

[[gnu::noinline]] bool StepTokenizer::OnlyBlanksRemain() {
    uint64_t count = 0;
    const unsigned char* bytes = stream->BufferedBytes(count);
    for (uint64_t i = 0; i < count; ++i)
        if (!IsSkipped(bytes[i])) return false;
    SkipBlankRun();
    return stream->PeekByte() < 0;
}

void StepTokenizer::SkipBlankRun() {
    // Blanks before a statement's first token are no part of its text, and
    // a long run inside one keeps only its first: the text of a statement,
    // which a forward reference copies, stays as long as its tokens however
    // many blanks a damaged file holds.
    uint64_t keep = stream->AtStatementStart() ? 0 : kLongBlankRun;
    PassRun(ByteRun{[](int c) { return IsSkipped(c); }}, keep);
}

void StepTokenizer::SkipJunkRun() {
    // The first byte stands for the run in the statement's text; the rest
    // is passed over without a token or a copy.
    if (unrecognisedBytes == 0) firstUnrecognisedLine = line;
    uint64_t keep = 1;
    unrecognisedBytes += PassRun(ByteRun{[](int c) { return !BeginsToken(c); }}, keep);
}

bool StepTokenizer::SkipComment() {
    FileStream::InputStream& in = *stream;
    // A comment goes into the statement's text as far as a long blank run
    // would, and its "*/"; beyond that what it says is passed over
    // unrecorded, so that a comment of any length costs the record a few
    // kilobytes at most and the copy of the statement still reads as written.
    in.GetByte();  // "*"
    uint64_t keep = kLongBlankRun;
    for (;;) {
        // "/*/" does not close the comment: a "/" ends it only after a star.
        PassRun(RunUntil<'*'>(), keep);
        if (in.PeekByte() < 0) return false;
        bool lastKept = false;
        PassRun(ByteRun{[](int c) { return c == '*'; }}, keep, 0, &lastKept);
        const int c = in.PeekByte();
        if (c == '/') {
            if (!lastKept) in.AppendToStatement("*");
            in.GetByte();
            return true;
        }
        if (c < 0) return false;
    }
}

Token* StepTokenizer::ReadWord(bool userDefined) {
    FileStream::InputStream& in = *stream;
    std::string& word = scratch;
    word.assign(userDefined ? "!" : "");
    const size_t limit = LongestName();
    // Every "_" stays in its place: no schema's name has one, so a record
    // whose name does is named as it stands among those no schema has, and
    // a header record is written back under its name as read.
    CollectWhile(in, word, [](int c) { return InKeyword(c); }, limit);
    if (EndsInsideRecord()) return Make<EndOfFileToken>();
    if (word.size() > limit) ShortenName(word);

    // The keywords are short; entity names are mostly longer.
    if (word.size() <= 6) {
        if (word == "inf") {
            BeginValue();
            auto* token = Make<RealDataTypeToken>();
            token->value = std::numeric_limits<double>::infinity();
            if (keepingHeaderRecord) NoteChangedHeaderNumber(word, false, token->value);
            return token;
        }
        if (word == "ISO") {
            place = Place::Outside;
            auto* token = Make<IsoToken>();
            token->text.assign(word.begin(), word.end());
            std::string rest;
            CollectWhile(in, rest, [](int c) { return c != ';'; }, kLongestOpening);
            for (const char c : rest) token->text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
            return token;
        }
        if (word == "END") {
            place = Place::Outside;
            auto* token = Make<EndIsoToken>();
            token->text = word;
            CollectWhile(in, token->text, [](int c) { return c != ';'; }, kLongestOpening);
            return token;
        }
        // A HEADER word inside the header or inside a record starts no
        // header: read as a name, it ends with its statement, however many
        // stand in a row.
        if (word == "HEADER" && !readingHeader && !statementFence) {
            place = Place::Outside;
            return ReadHeader();
        }
        if (word == "ENDSEC" || word == "DATA") {
            place = Place::Outside;
            return word == "DATA" ? static_cast<Token*>(Make<DataToken>()) : Make<EndsecToken>();
        }
    }
    // No comma is asked for between the parts of a complex instance,
    // "#n=(A(1)B(2))", which follow each other so, nor inside a bracket that
    // opens with a type name, read the same way; elsewhere a typed value or
    // an inline instance right after a value lacks its comma, as any value
    // would.
    if (place == Place::AfterOpen && depth >= 2 && depth < 64) {
        partGroups |= uint64_t{1} << depth;
    } else if (place == Place::AfterValue && depth > 0 && !(depth == 1 ? complexParts : PartGroup()) &&
               !(readingHeader && KnownHeaderRecord(word))) {
        // (The name of a header record the format defines begins the next
        // record: the one before it ends there, said as such.)
        NoteDamage(TokenDamage::MissingSeparator, std::string_view());
    }
    place = Place::AfterName;
    auto* token = Make<EntityNameToken>();
    token->name = word;
    return token;
}

Token* StepTokenizer::ReadNumber() {
    BeginValue();
    std::string& text = scratch;
    text.clear();
    return ReadNumberRest();
}

Token* StepTokenizer::ReadNumberRest() {
    FileStream::InputStream& in = *stream;
    std::string& text = scratch;
    // The whole run of number bytes is one token: "3-" or "1.5.2" is one
    // damaged value, never a number and a second value made of its rest.
    const bool tooLong = CollectWhile(in, text, [](int c) { return InNumber(c); }, longestText);
    if (EndsInsideRecord()) return Make<EndOfFileToken>();
    if (tooLong) return Damaged(TokenDamage::LongToken, text);
    bool beyondIntegers = false;
    switch (FormOf(text)) {
        case NumberForm::Damaged:
            return Damaged(TokenDamage::Number, text);
        case NumberForm::PointFirst:
            // ".5", "-.5": the format wants a digit before the point. Read as
            // the number meant, and noted.
            NoteDamage(TokenDamage::PointFirst, text);
            break;
        case NumberForm::Real:
            break;
        case NumberForm::Integer: {
            // Beyond 64 bits: kept as the real it is, so that a real
            // attribute reads it whole and an integer attribute can tell
            // it does not fit.
            int64_t value;
            if (!IntegerValue(text, value)) {
                beyondIntegers = true;
                break;
            }
            auto* token = Make<IntegerDataTypeToken>();
            token->value = value;
            return token;
        }
    }
    auto* token = Make<RealDataTypeToken>();
    token->value = TextToDouble(text);
    if (keepingHeaderRecord) NoteChangedHeaderNumber(text, beyondIntegers, token->value);
    return token;
}

// Rare, as NoteDamage. A header record kept as written is written back
// value by value, each number in the form its kind is written in: one a
// double or 64 bits cannot hold comes out otherwise than it stands.
[[gnu::noinline]] void StepTokenizer::NoteChangedHeaderNumber(const std::string& text, bool integer, double value) {
    std::wstring how;
    if (!std::isfinite(value)) {
        how = L"beyond the range of a real; it is written \"$\"";
    } else if (integer) {
        how = L"beyond the 64 bits an integer is read in; it is written as the nearest real";
    } else if (const std::string_view digits(text.data(), std::min(text.find_first_of("Ee"), text.size()));
               value == 0.0 && digits.find_first_of("123456789") != std::string_view::npos) {
        how = L"nearer to 0 than a real holds; it is written 0.";
    } else {
        return;
    }
    std::string shown = text;
    if (shown.size() > kLongestName) ShortenName(shown);
    NoteHeaderDamage(std::wstring(L"it holds the ") + (integer ? L"integer " : L"number ") +
                     std::wstring(shown.begin(), shown.end()) + L", " + how);
}

Token* StepTokenizer::ReadIdentifier() {
    FileStream::InputStream& in = *stream;
    const bool inStatement = place != Place::Outside && !readingHeader;
    const uint64_t recordedBefore = in.RecordedLength();
    in.GetByte();  // "#"
    std::string& text = scratch;
    uint64_t value = 0;
    // Mostly the digits and the byte after them stand in the buffer, and
    // are fewer than ten: the number is read there, without its text.
    uint64_t count = 0, digits = 0;
    const unsigned char* bytes = in.BufferedBytes(count);
    while (digits < count && digits < 10 && IsDigit(bytes[digits]))
        value = value * 10 + static_cast<uint64_t>(bytes[digits++] - '0');
    if (digits > 0 && digits < 10 && digits < count) {
        in.Skip(digits);
    } else {
        value = 0;
        text.assign(1, '#');
        // A damaged name ("# 3", "#-5", "#A") is taken as one piece: its
        // parts must not become values of their own.
        if (!IsDigit(in.PeekByte())) {
            // A statement's own name counts as its first place; a reference
            // inside it takes the place of the attribute it stands in.
            if (place == Place::Outside) ++attributeIndex;
            BeginValue();
            return ReadDamagedName();
        }
        CollectWhile(in, text, [](int c) { return IsDigit(c); }, longestText);
        for (size_t i = 1; i < text.size() && value <= kLargestInstanceNumber; ++i)
            value = value * 10 + static_cast<uint64_t>(text[i] - '0');
    }
    const int next = in.PeekByte();
    // "#n =" inside a statement is no reference but the next statement,
    // whose ";" before it is missing.
    const bool mayBeHead = next == '=' || next == ' ' || next == '\t' || next == '\n' || next == '\r';
    if (mayBeHead && inStatement && TakeHead(value, recordedBefore)) return TakePending();
    // A reference the input ends in may have lost digits to the cut
    // ("#13" cut to "#1"): it names no instance the file gave, so the
    // record is read as ending here, as one cut anywhere else is.
    if (EndsInsideRecord()) return Make<EndOfFileToken>();
    if (place == Place::Outside) ++attributeIndex;
    BeginValue();
    if (value > kLargestInstanceNumber) return Damaged(TokenDamage::InstanceName, text);
    auto* token = Make<IdentifierToken>();
    token->number = static_cast<uint32_t>(value);
    return token;
}

Token* StepTokenizer::ReadDamagedName() {
    FileStream::InputStream& in = *stream;
    std::string& text = scratch;
    const int32_t nameLine = line;
    // Line ends and comments after the "#" belong to the damaged name as
    // blanks do: the digits after them are its own, no value of their own
    // that would move every later one.
    for (;;) {
        const int c = in.PeekByte();
        if (IsSkipped(c)) {
            if (text.size() == 1) text.push_back(' ');
            SkipBlankRun();
        } else if (c == '/') {
            in.GetByte();
            if (in.PeekByte() != '*') {
                text.push_back('/');
                break;
            }
            if (text.size() == 1) text.push_back(' ');
            if (!SkipComment()) break;
        } else {
            break;
        }
    }
    CollectWhile(in, text, [](int c) { return InNumber(c); }, longestText);
    // Inside a record, a name the input ends in ("#" alone) is cut rather
    // than damaged: the record is read as ending here, with its one report
    // of a cut record.
    if (EndsInsideRecord()) return Make<EndOfFileToken>();
    // Between statements, a "#" alone that the input ends after is a
    // statement's instance name cut before its digits: the file is cut
    // there, no statement is damaged.
    if ((text == "#" || text == "# ") && depth == 0 && !readingHeader && (in.PeekByte() < 0 || OnlyBlanksRemain())) {
        nameCutOnLine = nameLine;
        return Make<EndOfFileToken>();
    }
    return Damaged(TokenDamage::InstanceName, text);
}

Token* StepTokenizer::ReadEnumeration() {
    FileStream::InputStream& in = *stream;
    in.GetByte();  // "."
    std::string& text = scratch;
    text.clear();
    // No enumeration value begins with a digit: ".5" is a number.
    if (IsDigit(in.PeekByte())) {
        text.push_back('.');
        return ReadNumberRest();
    }
    auto inName = [](int c) { return IsAlnum(c) || c == '_'; };
    // A value no enumeration has is kept as far as LongestName and read as
    // an unknown one, as a long type name is.
    const size_t limit = LongestName();
    CollectWhile(in, text, inName, limit);
    // A blank inside the dots (". ELEMENT.", ".ELE MENT.") damages the
    // value; all of it up to the closing dot is that one value, so that
    // the value after it keeps its place.
    auto isBlank = [](int c) { return c == ' ' || c == '\t'; };
    if (isBlank(in.PeekByte())) {
        do {
            uint64_t keep = kLongBlankRun;
            PassRun(ByteRun{isBlank}, keep);
            if (text.size() <= limit) text.push_back(' ');
            CollectWhile(in, text, inName, limit);
        } while (isBlank(in.PeekByte()));
        const bool closed = in.PeekByte() == '.';
        if (EndsInsideRecord()) return Make<EndOfFileToken>();
        if (text.size() > limit) ShortenName(text);
        text.insert(text.begin(), '.');
        if (!closed) return Damaged(TokenDamage::Enumeration, text);
        in.GetByte();
        text.push_back('.');
        return Damaged(TokenDamage::EnumerationBlank, text);
    }
    // Without its closing dot, a value the input ends in may be cut short.
    const int next = in.PeekByte();
    if (EndsInsideRecord()) return Make<EndOfFileToken>();
    if (text.size() > limit) ShortenName(text);
    if (next == '.') {
        in.GetByte();  // the closing "."
    } else if (next != ';' && next >= 0) {
        // No closing dot: what follows (",3.5") is the next value's.
        text.insert(text.begin(), '.');
        return Damaged(TokenDamage::Enumeration, text);
    }
    // A value cut by the statement's end is kept as far as it goes; the
    // record is reported as cut.
    auto* token = Make<EnumerationToken>();
    token->text.resize(text.size());
    for (size_t i = 0; i < text.size(); ++i) token->text[i] = static_cast<unsigned char>(text[i]);
    return token;
}

Token* StepTokenizer::Damaged(TokenDamage damage, std::string_view text) {
    NoteDamage(damage, text);
    return Make<EmptyParameterToken>();
}

// Rare: kept out of the readers that call it, so that their common path
// stays as short as it is.
[[gnu::noinline]] void StepTokenizer::NoteDamage(TokenDamage damage, std::string_view text) {
    ++damagedTokens;
    // Both values are read, each in its place: the second one's is the next.
    if (damage == TokenDamage::MissingSeparator && depth == 1) ++attributeIndex;
    if (headerRecord) {
        if (const wchar_t* what = HeaderDamageText(damage)) NoteHeaderDamage(what);
    }
    // A few dozen bytes say what stood there.
    if (damageCallback) damageCallback(damage, text.substr(0, 40));
}

Token* StepTokenizer::ReadBinaryLiteral() {
    FileStream::InputStream& in = *stream;
    in.GetByte();  // the opening quote
    auto* token = Make<BinaryToken>();
    token->digits.clear();
    const bool tooLong = CollectWhile(in, token->digits, [](int c) { return c != '"' && c != ';'; }, longestText);
    if (in.PeekByte() == '"') in.GetByte();  // the closing quote
    if (tooLong) return Damaged(TokenDamage::LongToken, std::string_view());
    return token;
}

Token* StepTokenizer::ReadString() {
    FileStream::InputStream& in = *stream;
    in.GetByte();  // the opening quote
    auto* token = Make<WstringToken>();
    std::wstring& out = token->text;
    out.clear();
    // A text is gathered one byte a character while it holds plain ASCII
    // only, and widened once, at its full length, when it ends or when a
    // character that is not plain comes: a long text then costs its wide
    // form and once its length, not the copies of a growing wide string.
    std::string& narrow = scratch;
    narrow.clear();
    bool wide = false;
    auto widen = [&]() {
        out.resize(narrow.size());
        for (size_t i = 0; i < narrow.size(); ++i) out[i] = static_cast<unsigned char>(narrow[i]);
        if (narrow.capacity() > kLongBlankRun) std::string().swap(narrow);
        wide = true;
    };
    int alphabet = 1;  // ISO 8859 part used by \S\; part 1 at the start of every string
    int before = 0;    // the byte before, for the line ends
    // The texts are kept as C strings, which cannot hold a NUL: one is left
    // out, and said so, rather than cut the text there.
    bool nul = false;
    for (;;) {
        if (wide) {
            AppendPlainRun(in, out, line, before);
        } else {
            AppendPlainRun(in, narrow, line, before);
        }
        if ((wide ? out.size() : narrow.size()) > longestText) {
            // Past longestText characters the text is not kept: the rest is
            // passed over unrecorded to the closing quote (what was recorded
            // is already too long when the statement is read again) and the
            // value is reported.
            std::wstring().swap(out);
            std::string().swap(narrow);
            PassStringRest(0, before);
            return Damaged(TokenDamage::LongText, {});
        }
        if (readingSchemaNames && (wide ? out.size() : narrow.size()) > LongestName()) {
            // No schema has a name this long: it is kept as its first
            // characters and "...", as a type name is, and the rest passed
            // over, so that it costs no more than passing over it.
            // Blanks up to the closing quote are no part of the name (an
            // exporter pads it): a known name followed by any number of
            // them is that name, whatever schema it is.
            const bool padded = wide ? out.find_first_not_of(L' ', LongestName()) == std::wstring::npos
                                     : narrow.find_first_not_of(' ', LongestName()) == std::string::npos;
            if (!wide) {
                narrow.resize(LongestName());
                widen();
            }
            out.resize(LongestName());
            // The blanks pass unrecorded, a buffer at a time.
            for (bool more = padded; more;) {
                uint64_t count = 0;
                const unsigned char* bytes = in.BufferedBytes(count);
                uint64_t blanks = 0;
                while (blanks < count && bytes[blanks] == ' ') ++blanks;
                if (blanks) in.SkipUnrecorded(blanks);
                more = blanks == count && in.PeekByte() == ' ';
                if (more) in.GetUnrecorded();  // the next buffer
            }
            if (padded && in.PeekByte() == '\'') {
                in.GetByte();
                if (in.PeekByte() != '\'') {
                    // One blank more than is kept: shown, as every name too
                    // long for a schema is, by its start and "...".
                    out.push_back(L' ');
                    return token;
                }
                in.GetByte();  // a quote doubled inside the name
            }
            out += L"...";
            PassStringRest(0, before);
            return token;
        }
        const int c = in.GetByte();
        if (c < 0) break;
        if (EndsLine(c, before)) ++line;
        before = c;
        if (c == '\'') {
            if (in.PeekByte() != '\'') break;
            in.GetByte();
            if (wide) {
                out.push_back(L'\'');
            } else {
                narrow.push_back('\'');
            }
        } else if (c == '\\') {
            if (!wide) widen();
            const size_t decoded = out.size();
            DecodeEscape(out, alphabet);
            if (std::find(out.begin() + static_cast<std::ptrdiff_t>(decoded), out.end(), L'\0') != out.end()) {
                out.erase(std::remove(out.begin() + static_cast<std::ptrdiff_t>(decoded), out.end(), L'\0'), out.end());
                nul = true;
            }
        } else if (c == 0) {
            nul = true;
        } else if (c < 0x80) {
            if (wide) {
                out.push_back(static_cast<wchar_t>(c));
            } else {
                narrow.push_back(static_cast<char>(c));
            }
        } else {
            if (!wide) widen();
            AppendHighByte(out, c);
        }
    }
    if (!wide) widen();
    if (nul) NoteDamage(TokenDamage::NulCharacter, WideToUtf8(out));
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
            std::string digits;
            while (digits.size() < 2 && IsHexDigit(in.PeekByte())) digits.push_back(static_cast<char>(in.GetByte()));
            if (digits.size() == 2) {
                out.push_back(static_cast<wchar_t>((HexValue(digits[0]) << 4) + HexValue(digits[1])));
            } else {
                KeepDamagedEscape(out, "\\X\\" + digits);
            }
            return;
        }
        if (kind == '2' || kind == '4') {
            in.GetByte();
            if (in.PeekByte() != '\\') {
                KeepDamagedEscape(out, std::string("\\X") + static_cast<char>(kind));
                return;
            }
            in.GetByte();
            DecodeHexGroups(out, kind == '2' ? 4 : 8);
            return;
        }
        // No directive of the format: kept as it stands.
        KeepDamagedEscape(out, "\\X");
        return;
    }
    // Any other backslash stays; the next character is read normally.
    out.push_back(L'\\');
}

// The groups of \X2\ (UTF-16 units; a surrogate pair, also one split over
// two escapes, is the character it makes) or \X4\ (code points), through the
// closing \X0\. An escape whose digits are no hexadecimal digits, do not
// make whole groups or a character, or that lacks its \X0\ makes no
// character: it is kept as the text it is, and said so.
void StepTokenizer::DecodeHexGroups(std::wstring& out, int digits) {
    FileStream::InputStream& in = *stream;
    std::string raw = digits == 4 ? "\\X2\\" : "\\X4\\";
    const size_t head = raw.size();
    // A quote cannot be a digit: a run without its \X0\ ends there instead of
    // eating the end of the string.
    for (int c = in.PeekByte(); c >= 0 && c != '\\' && c != '\''; c = in.PeekByte())
        raw.push_back(static_cast<char>(in.GetByte()));
    const size_t runEnd = raw.size();
    static const char kClose[] = "\\X0\\";
    bool closed = true;
    for (int i = 0; i < 4 && closed; ++i) {
        const int c = in.PeekByte();
        closed = c == kClose[i] || (i == 1 && c == 'x');
        if (closed) raw.push_back(static_cast<char>(in.GetByte()));
    }
    const size_t group = static_cast<size_t>(digits);
    // The value of the group at `at`, of hexadecimal digits.
    auto valueAt = [&raw, group](size_t at) {
        uint32_t value = 0;
        for (size_t i = at; i < at + group; ++i) value = (value << 4) + static_cast<uint32_t>(HexValue(raw[i]));
        return value;
    };
    bool valid = closed && (runEnd - head) % group == 0;
    for (size_t i = head; valid && i < runEnd; ++i) valid = IsHexDigit(static_cast<unsigned char>(raw[i]));
    for (size_t at = head; valid && at < runEnd; at += group) valid = valueAt(at) <= 0x10FFFF;
    if (!valid) {
        KeepDamagedEscape(out, raw);
        return;
    }
    for (size_t at = head; at < runEnd; at += group) {
        const uint32_t value = valueAt(at);
        const uint32_t high = out.empty() ? 0 : static_cast<uint32_t>(out.back());
        if (value >= 0xDC00 && value <= 0xDFFF && high >= 0xD800 && high <= 0xDBFF) {
            out.back() = static_cast<wchar_t>(0x10000 + ((high - 0xD800) << 10) + (value - 0xDC00));
        } else {
            out.push_back(static_cast<wchar_t>(value));
        }
    }
}

void StepTokenizer::KeepDamagedEscape(std::wstring& out, const std::string& raw) {
    for (const char c : raw) out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    NoteDamage(TokenDamage::StringEscape, raw);
}
