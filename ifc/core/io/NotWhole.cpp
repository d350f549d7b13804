/*
 * Words the messages for files that are refused, and turns raw bytes into text that such a message
 * can quote.
 */
#include "ifc/core/io/NotWhole.h"

#include "ifc/core/services/Utilities.h"

std::wstring NotWholeMessage(const std::wstring& path, const std::wstring& reason) {
    return L"The file \"" + ShownPath(path) + L"\" is not whole: " + reason + L". It is cut short or damaged and is not read.\n";
}

std::wstring WrongOpeningMessage(const std::wstring& path, const std::wstring& reason) {
    return L"The file \"" + ShownPath(path) + L"\" does not open as a STEP file does: " + reason +
           L". It is no STEP file, or it is damaged at its start, and is not read.\n";
}

std::wstring ShownBytes(std::string_view bytes, size_t shown) {
    static const wchar_t kHex[] = L"0123456789ABCDEF";
    std::wstring out;
    for (const char byte : bytes.substr(0, shown)) {
        // Where char is signed, a byte such as 0xE9 would be negative and c >> 4 would index
        // outside kHex.
        const auto c = static_cast<unsigned char>(byte);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<wchar_t>(c);
        } else {
            // A line feed, 0x0A, becomes \x0A: the high half picks '0', the low half 'A'.
            out += {L'\\', L'x', kHex[c >> 4], kHex[c & 0xF]};
        }
    }
    if (bytes.size() > shown) out += L"...";
    return out;
}
