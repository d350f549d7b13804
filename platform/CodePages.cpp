#include "platform/CodePages.h"

#include <cstdint>
#include <memory>
#include <utility>

#include "platform/ServiceSlot.h"

namespace platform {

namespace {

#include "platform/CodePageTables.inc"

ServiceSlot<CodePageConverter> slot;

constexpr int Utf8Page = 65001;
constexpr wchar_t Replacement = 0xFFFD;

// The system's ANSI code page of a Western Windows installation.
int Resolve(int codePage) { return codePage == 0 ? 1252 : codePage; }

// The upper half of a single-byte code page; null for ISO 8859-1, whose bytes
// are their own code points.
const char16_t* UpperHalfOf(int codePage) {
    for (const UpperHalf& half : upperHalves)
        if (half.codePage == codePage) return half.chars;
    return nullptr;
}

// U+DC80..U+DCFF: the bytes of a path that are no part of a UTF-8 character;
// U+DC00: a NUL byte, which no path (and no wide C string) can carry, and an
// archive entry's name may hold.
constexpr wchar_t kEscapedByteBase = 0xDC00;
bool IsEscapedByte(wchar_t c) { return c == kEscapedByteBase || (c >= 0xDC80 && c <= 0xDCFF); }

// The UTF-8 character at text[at]: true, with its value, when the bytes
// there are a well-formed one, and false when they are none (a stray or
// cut-short sequence, an overlong form, a surrogate, a value beyond
// U+10FFFF). `taken` is the character's length or, for bytes that are none,
// the length of their malformed prefix: 1 for a stray byte.
bool Utf8CharacterAt(std::string_view text, size_t at, char32_t& value, size_t& taken) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    taken = 1;
    if (lead < 0x80) {
        value = lead;
        return true;
    }
    const size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                          : lead >= 0xF0 && lead <= 0xF4                                  ? 4
                                                                                          : 0;
    if (length == 0) return false;
    value = lead & (0x7F >> length);
    for (; taken < length; ++taken) {
        if (at + taken >= text.size() || (byte(at + taken) & 0xC0) != 0x80) return false;
        value = (value << 6) | (byte(at + taken) & 0x3F);
    }
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    return value >= least[length] && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF);
}

// A control character: C0, DEL or C1.
bool IsControl(char32_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0); }

void AppendUtf8(char32_t c, std::string& out) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

void AppendEscaped(unsigned value, std::string& out) {
    static const char digits[] = "0123456789abcdef";
    out += "\\x";
    out.push_back(digits[(value >> 4) & 0xF]);
    out.push_back(digits[value & 0xF]);
}

// One character of a shown path; a backslash as it is where the text is a
// file's value, whose own escapes (\X2\...) read as written.
void AppendShown(char32_t c, std::string& out, bool doubleBackslash) {
    if (c == '\\' && !doubleBackslash) {
        out += '\\';
        return;
    }
    switch (c) {
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    // A backslash is doubled: a name holding a backslash and an "n" would
    // otherwise read as one holding a line feed.
    case '\\': out += "\\\\"; return;
    default: break;
    }
    if (IsControl(c)) {
        AppendEscaped(static_cast<unsigned>(c), out);
        return;
    }
    AppendUtf8(c, out);
}

// Appends the run of text from `at` whose characters `plain` takes, each
// as it is, at once (the ASCII nearly all a file's texts hold); returns
// where the run ends.
template <class Text, class Out, class Plain>
size_t AppendPlainRun(Text text, size_t at, Out& out, Plain plain) {
    size_t end = at;
    while (end < text.size() && plain(text[end])) ++end;
    const size_t from = out.size();
    out.resize(from + (end - at));
    for (size_t i = at; i < end; ++i) out[from + (i - at)] = static_cast<typename Out::value_type>(text[i]);
    return end;
}

void DecodeUtf8(std::string_view text, std::wstring& result) {
    result.clear();
    result.reserve(text.size());
    const auto ascii = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
    for (size_t at = 0; at < text.size();) {
        if (const size_t end = AppendPlainRun(text, at, result, ascii); end > at) {
            at = end;
            continue;
        }
        char32_t value = 0;
        size_t taken = 0;
        // One replacement per maximal malformed prefix.
        result.push_back(Utf8CharacterAt(text, at, value, taken) ? static_cast<wchar_t>(value) : Replacement);
        at += taken;
    }
}

// A wide character as a Unicode scalar value: one that is none (a lone
// surrogate, beyond U+10FFFF) as U+FFFD.
char32_t ScalarValue(wchar_t wc) {
    const auto cp = static_cast<char32_t>(wc);
    return cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) ? char32_t(Replacement) : cp;
}

void EncodeUtf8(std::wstring_view text, std::string& result) {
    result.clear();
    result.reserve(text.size());
    const auto ascii = [](wchar_t c) { return static_cast<uint32_t>(c) < 0x80; };
    for (size_t at = 0; at < text.size();) {
        if (const size_t end = AppendPlainRun(text, at, result, ascii); end > at) {
            at = end;
            continue;
        }
        AppendUtf8(ScalarValue(text[at++]), result);
    }
}

}  // namespace

bool IsSupportedCodePage(int codePage) {
    codePage = Resolve(codePage);
    return codePage == Utf8Page || codePage == 28591 || UpperHalfOf(codePage) != nullptr;
}

bool TableCodePageConverter::ToWide(int codePage, std::string_view text, std::wstring& result) {
    codePage = Resolve(codePage);
    if (codePage == Utf8Page) {
        DecodeUtf8(text, result);
        return true;
    }
    if (!IsSupportedCodePage(codePage)) return false;
    const char16_t* upper = UpperHalfOf(codePage);
    result.clear();
    result.reserve(text.size());
    for (char c : text) {
        const uint8_t b = static_cast<uint8_t>(c);
        if (b < 0x80 || !upper) result.push_back(static_cast<wchar_t>(b));
        else result.push_back(static_cast<wchar_t>(upper[b - 0x80]));
    }
    return true;
}

bool TableCodePageConverter::FromWide(int codePage, std::wstring_view text, std::string& result) {
    codePage = Resolve(codePage);
    if (codePage == Utf8Page) {
        EncodeUtf8(text, result);
        return true;
    }
    if (!IsSupportedCodePage(codePage)) return false;
    const char16_t* upper = UpperHalfOf(codePage);
    result.clear();
    result.reserve(text.size());
    for (wchar_t wc : text) {
        const uint32_t cp = static_cast<uint32_t>(wc);
        char out = '?';
        if (cp < 0x80) {
            out = static_cast<char>(cp);
        } else if (!upper) {
            if (cp <= 0xFF) out = static_cast<char>(cp);
        } else if (cp != Replacement) {
            for (int i = 0; i < 128; ++i) {
                if (upper[i] == cp) {
                    out = static_cast<char>(0x80 + i);
                    break;
                }
            }
        }
        result.push_back(out);
    }
    return true;
}

CodePageConverter& CodePages() {
    static TableCodePageConverter tables;
    return slot.Get(tables);
}

CodePageConverter* SetCodePageConverter(CodePageConverter* service) { return slot.Install(service); }

CodePageConverter* SetCodePageConverter(std::shared_ptr<CodePageConverter> shared) { return slot.Install(std::move(shared)); }


std::wstring PathToWide(std::string_view path) {
    std::wstring wide;
    wide.reserve(path.size());
    for (size_t at = 0; at < path.size();) {
        char32_t value = 0;
        size_t length = 0;
        if (path[at] == '\0' || !Utf8CharacterAt(path, at, value, length)) {
            // Only this byte is escaped: the next may begin a character.
            wide.push_back(static_cast<wchar_t>(kEscapedByteBase + static_cast<unsigned char>(path[at])));
            ++at;
            continue;
        }
        wide.push_back(static_cast<wchar_t>(value));
        at += length;
    }
    return wide;
}

bool IsUtf8(std::string_view bytes) {
    for (size_t at = 0; at < bytes.size();) {
        char32_t value = 0;
        size_t length = 0;
        if (bytes[at] == '\0' || !Utf8CharacterAt(bytes, at, value, length)) return false;
        at += length;
    }
    return true;
}

std::string PathFromWide(std::wstring_view path) {
    std::string bytes;
    bytes.reserve(path.size());
    for (wchar_t c : path) {
        if (IsEscapedByte(c)) {
            bytes.push_back(static_cast<char>(c - kEscapedByteBase));
            continue;
        }
        AppendUtf8(ScalarValue(c), bytes);
    }
    return bytes;
}

namespace {

// A control character that a message never means: one that could move the
// cursor, recolour or retitle the terminal (ESC above all). Line ends and
// tabs are how messages are laid out.
bool DrivesTheTerminal(wchar_t c) {
    if (c == L'\n' || c == L'\r' || c == L'\t') return false;
    return IsControl(static_cast<char32_t>(c));
}

// Wide text as UTF-8 to be read: the bytes of a path that are no character
// as \\xNN and, with controls, every control character escaped too;
// without, those that could drive a terminal.
std::string Shown(std::wstring_view text, bool controls, bool doubleBackslash = true) {
    std::string shown;
    shown.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        // Printable ASCII, nearly all a log line holds, goes as it is, a run
        // at a time. A backslash may be doubled where controls are escaped.
        const auto printable = [controls](wchar_t c) { return c >= 0x20 && c < 0x7F && !(controls && c == L'\\'); };
        if (const size_t end = AppendPlainRun(text, at, shown, printable); end > at) {
            at = end;
            continue;
        }
        const wchar_t c = text[at++];
        if (IsEscapedByte(c))
            AppendEscaped(static_cast<unsigned>(c - kEscapedByteBase), shown);
        else if (controls || DrivesTheTerminal(c))
            AppendShown(ScalarValue(c), shown, doubleBackslash);
        else
            AppendUtf8(ScalarValue(c), shown);
    }
    return shown;
}

}  // namespace

std::string ShownPath(std::string_view path) { return Shown(PathToWide(path), true); }

std::wstring ShownPath(std::wstring_view path) { return PathToWide(Shown(path, true)); }

std::string ShownText(std::wstring_view text) { return Shown(text, false); }

std::wstring ShownValue(std::wstring_view text) { return PathToWide(Shown(text, true, false)); }

}  // namespace platform
