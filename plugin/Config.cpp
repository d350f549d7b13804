// "config.txt" (the options record and the opening-deletion flag) and
// "LastPath.txt" (the path of the last merged file) in the per-user folder.
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "ifc/core/services/Messages.h"
#include "ifc/core/services/Utilities.h"
#include "platform/MessageBoxes.h"
#include "plugin/Plugin.h"

namespace {

std::string FsPath(const std::wstring& path) { return WideToUtf8(path); }

void WarningBox(const std::wstring& text) {
    platform::Boxes().Show(L"Error!", text, platform::BoxIcon::Warning, platform::BoxButtons::Ok);
}

std::wstring ExceptionText(const std::exception& error) {
    const char* what = error.what();
    return what && *what ? Utf8ToWide(what) : std::wstring(L"Unknown exception");
}

// Reads lines the way a text stream with a line buffer of ten characters
// does: a line of up to nine characters is taken whole; a longer one is cut
// to nine and every later line reads as empty; the end of the file ends the
// last line, and at the very end an empty line marks the end.
class ConfigLines {
public:
    explicit ConfigLines(std::string bytes) {
        // Text mode: a CR directly before a LF is dropped.
        for (size_t i = 0; i < bytes.size(); ++i)
            if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) text.push_back(bytes[i]);
    }
    bool AtEnd() const { return eof; }
    std::string Next() {
        if (failed) return std::string();
        std::string line;
        while (line.size() < 9) {
            if (pos == text.size()) {
                eof = true;
                if (line.empty()) failed = true;
                return line;
            }
            const char c = text[pos++];
            if (c == '\n') return line;
            line.push_back(c);
        }
        if (pos == text.size()) {
            eof = true;
        } else if (text[pos] == '\n') {
            ++pos;
        } else {
            failed = true;
        }
        return line;
    }

private:
    std::string text;
    size_t pos = 0;
    bool eof = false;
    bool failed = false;
};

// Decimal integer as std::stoi reads it: leading white space, a sign, digits,
// and whatever follows ignored.
int32_t ParseConfigNumber(const std::string& line) {
    size_t i = 0;
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    bool negative = false;
    if (i < line.size() && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
    if (i >= line.size() || !std::isdigit(static_cast<unsigned char>(line[i])))
        throw std::invalid_argument("invalid stoi argument");
    long long value = 0;
    for (; i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])); ++i) {
        value = value * 10 + (line[i] - '0');
        if (value > static_cast<long long>(INT32_MAX) + 1) throw std::out_of_range("stoi argument out of range");
    }
    if (negative) value = -value;
    if (value < INT32_MIN || value > INT32_MAX) throw std::out_of_range("stoi argument out of range");
    return static_cast<int32_t>(value);
}

std::u16string ToUtf16(const std::wstring& text) {
    std::u16string units;
    for (wchar_t wc : text) {
        const uint32_t c = static_cast<uint32_t>(wc);
        if (c >= 0x10000 && c <= 0x10FFFF) {
            units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(c));
        }
    }
    return units;
}

std::wstring FromUtf16(const std::u16string& units) {
    std::wstring text;
    for (size_t i = 0; i < units.size(); ++i) {
        const uint32_t u = units[i];
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            text.push_back(static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00)));
            ++i;
        } else {
            text.push_back(static_cast<wchar_t>(u));
        }
    }
    return text;
}

bool CanOpenForReading(const std::wstring& path) {
    std::ifstream file(FsPath(path), std::ios::binary);
    return file.is_open() && !std::filesystem::is_directory(FsPath(path));
}

}  // namespace

void Plugin::readConfig() {
    if (!options) return;
    const std::wstring path = userFolder + L"config.txt";
    std::ifstream file(FsPath(path), std::ios::binary);
    if (!file.is_open()) return;

    try {
        std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        file.close();
        ConfigLines lines(std::move(bytes));
        bool* flags[] = {&options->generateNewGuid, &options->rememberChoice, &options->ignoreUnits,
                         &options->ignoreEnumErrors};
        int32_t* numbers[] = {&options->windowX, &options->windowY};
        for (int index = 0; index < 7; ++index) {
            if (lines.AtEnd()) break;
            const std::string line = lines.Next();
            if (index < 4) {
                *flags[index] = line == "true";
            } else if (index < 6) {
                *numbers[index - 4] = ParseConfigNumber(line);
            } else {
                deleteOpenings = line == "true";
            }
        }
        options->ignoreUnits = false;
    } catch (const std::exception& error) {
        if (file.is_open()) file.close();
        WarningBox(L"Unable to read config file: \"" + path + L"\"\n" + L"Error message: " + ExceptionText(error));
        // A damaged file must not flip the user's GlobalId answer: the values
        // are those of a missing file.
        options->generateNewGuid = true;
        options->rememberChoice = false;
        options->ignoreUnits = false;
        options->ignoreEnumErrors = false;
        options->windowX = 0;
        options->windowY = 0;
        deleteOpenings = false;
        std::error_code ignored;
        std::filesystem::remove(FsPath(path), ignored);
    }
}

void Plugin::writeConfig() {
    if (!options) return;
    const std::wstring path = userFolder + L"config.txt";
    try {
        std::ofstream file(FsPath(path), std::ios::binary | std::ios::trunc);
        if (!file.is_open()) return;
        auto flag = [](bool value) { return value ? "true" : "false"; };
        file << flag(options->generateNewGuid) << "\r\n"
             << flag(options->rememberChoice) << "\r\n"
             << flag(options->ignoreUnits) << "\r\n"
             << flag(options->ignoreEnumErrors) << "\r\n"
             << std::to_string(options->windowX) << "\r\n"
             << std::to_string(options->windowY) << "\r\n"
             << flag(deleteOpenings) << "\r\n";
        file.close();
        if (file.fail()) throw std::runtime_error("the file could not be written completely");
    } catch (const std::exception& error) {
        WarningBox(L"Unable to write config file: \"" + path + L"\"\n" + L"Error message: " +
                   ExceptionText(error));
    }
}

void saveLastPath(std::wstring folder, const std::wstring& path) {
    const std::wstring file = folder + L"LastPath.txt";
    const std::string fsFile = FsPath(file);
    {
        std::ofstream probe(fsFile, std::ios::binary | std::ios::trunc);
        if (!probe.is_open()) {
            std::error_code ignored;
            std::filesystem::create_directories(FsPath(folder), ignored);
        }
    }
    std::ofstream out(fsFile, std::ios::binary | std::ios::trunc);
    if (!out.is_open()) {
        reportMessage(std::string(), L"Unable to open file: " + file, 0);
        return;
    }
    const std::u16string units = ToUtf16(path);
    for (char16_t unit : units) {
        out.put(static_cast<char>(unit & 0xFF));
        out.put(static_cast<char>((unit >> 8) & 0xFF));
    }
}

namespace {

// The button's own answer; no merge runs, so no log is made or named.
void TellLastFile(const char* key, const std::wstring& detail, platform::BoxIcon icon) {
    const HostHandle host = pluginInstance ? pluginInstance->hostHandle : 0;
    platform::Boxes().Show(HostTextOf(host, "open_recent_created_file_button_name"), HostTextOf(host, key) + detail,
                           icon, platform::BoxButtons::Ok);
}

}  // namespace

void openLastCreatedFile(std::wstring folder) {
    const std::wstring file = folder + L"LastPath.txt";
    std::ifstream in(FsPath(file), std::ios::binary);
    if (!in.is_open()) {
        TellLastFile("no_last_created_file_message", L"", platform::BoxIcon::Error);
        return;
    }
    char bytes[512];
    in.read(bytes, sizeof bytes);
    const size_t count = static_cast<size_t>(in.gcount()) / 2;
    in.close();
    std::u16string units;
    for (size_t i = 0; i < count; ++i) {
        const char16_t unit = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                                    (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
        if (unit == 0) break;
        units.push_back(unit);
    }
    if (units.size() == 256) units.pop_back();
    const std::wstring path = FromUtf16(units);
    if (path.empty() || !CanOpenForReading(path)) {
        TellLastFile("fail_to_open_last_created_file_message", path.empty() ? L"" : L"\n" + path, platform::BoxIcon::Error);
        return;
    }
    // The path comes from a file the user can edit: it is handed over as one
    // argument, never through a shell. Without an opener to start, the user
    // is at least told where the file is.
    if (ui::OpenWithDesktop(FsPath(path))) return;
    TellLastFile("last_created_file_not_opened", L"\n" + path, platform::BoxIcon::Information);
}
