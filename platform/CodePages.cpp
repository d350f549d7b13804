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

// U+DC80..U+DCFF: the bytes of a path that are no part of a UTF-8 character.
constexpr wchar_t kEscapedByteBase = 0xDC00;
bool IsEscapedByte(wchar_t c) { return c >= 0xDC80 && c <= 0xDCFF; }

// The length of the well-formed UTF-8 character at text[at] and its value;
// 0 when the bytes there are none (a stray or cut-short sequence, an
// overlong form, a surrogate, a value beyond U+10FFFF).
size_t Utf8CharacterAt(std::string_view text, size_t at, char32_t& value) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        value = lead;
        return 1;
    }
    const size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                          : lead >= 0xF0 && lead <= 0xF4                                  ? 4
                                                                                          : 0;
    if (length == 0 || at + length > text.size()) return 0;
    value = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < least[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    return length;
}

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

// One character of a shown path.
void AppendShown(char32_t c, std::string& out) {
    switch (c) {
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: break;
    }
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) {
        AppendEscaped(static_cast<unsigned>(c), out);
        return;
    }
    AppendUtf8(c, out);
}

void DecodeUtf8(std::string_view text, std::wstring& result) {
    result.clear();
    result.reserve(text.size());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const uint8_t lead = static_cast<uint8_t>(text[i]);
        if (lead < 0x80) {
            result.push_back(static_cast<wchar_t>(lead));
            ++i;
            continue;
        }
        int length;
        uint32_t cp;
        uint32_t minimum;
        if (lead >= 0xC2 && lead <= 0xDF) { length = 2; cp = lead & 0x1Fu; minimum = 0x80; }
        else if (lead >= 0xE0 && lead <= 0xEF) { length = 3; cp = lead & 0x0Fu; minimum = 0x800; }
        else if (lead >= 0xF0 && lead <= 0xF4) { length = 4; cp = lead & 0x07u; minimum = 0x10000; }
        else {
            result.push_back(Replacement);
            ++i;
            continue;
        }
        int taken = 1;
        bool good = true;
        while (taken < length) {
            if (i + taken >= n) { good = false; break; }
            const uint8_t next = static_cast<uint8_t>(text[i + taken]);
            if ((next & 0xC0u) != 0x80u) { good = false; break; }
            cp = (cp << 6) | (next & 0x3Fu);
            ++taken;
        }
        if (good && (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) good = false;
        if (good) {
            result.push_back(static_cast<wchar_t>(cp));
            i += taken;
        } else {
            // One replacement per maximal malformed prefix.
            result.push_back(Replacement);
            i += taken > 1 ? taken : 1;
        }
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
    for (wchar_t wc : text) AppendUtf8(ScalarValue(wc), result);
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
        const size_t length = Utf8CharacterAt(path, at, value);
        if (length == 0) {
            wide.push_back(static_cast<wchar_t>(kEscapedByteBase + static_cast<unsigned char>(path[at])));
            ++at;
            continue;
        }
        wide.push_back(static_cast<wchar_t>(value));
        at += length;
    }
    return wide;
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
    const auto value = static_cast<uint32_t>(c);
    if (value == '\n' || value == '\r' || value == '\t') return false;
    return value < 0x20 || value == 0x7F || (value >= 0x80 && value < 0xA0);
}

// Wide text as UTF-8 to be read: the bytes of a path that are no character
// as \\xNN and, with controls, every control character escaped too;
// without, those that could drive a terminal.
std::string Shown(std::wstring_view text, bool controls) {
    std::string shown;
    shown.reserve(text.size());
    for (wchar_t c : text) {
        if (IsEscapedByte(c))
            AppendEscaped(static_cast<unsigned>(c - kEscapedByteBase), shown);
        else if (controls || DrivesTheTerminal(c))
            AppendShown(ScalarValue(c), shown);
        else
            AppendUtf8(ScalarValue(c), shown);
    }
    return shown;
}

}  // namespace

std::string ShownPath(std::string_view path) { return Shown(PathToWide(path), true); }

std::wstring ShownPath(std::wstring_view path) { return PathToWide(Shown(path, true)); }

std::string ShownText(std::wstring_view text) { return Shown(text, false); }

}  // namespace platform
