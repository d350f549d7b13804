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

void EncodeUtf8(std::wstring_view text, std::string& result) {
    result.clear();
    result.reserve(text.size());
    for (wchar_t wc : text) {
        uint32_t cp = static_cast<uint32_t>(wc);
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = Replacement;
        if (cp < 0x80) {
            result.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            result.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            result.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            result.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            result.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            result.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            result.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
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

}  // namespace platform
