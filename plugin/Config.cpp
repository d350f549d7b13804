// "config.txt" (the options record and the opening-deletion flag) and
// "LastPath.txt" (the path of the last merged file) in the per-user folder.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ifc/core/io/ReplacementFile.h"
#include "ifc/core/services/Log.h"
#include "ifc/core/services/Messages.h"
#include "ifc/core/services/Utilities.h"
#include "platform/MessageBoxes.h"
#include "plugin/Plugin.h"

namespace {

std::string FsPath(const std::wstring& path) { return PathFromWide(path); }

void WarningBox(const std::wstring& text) {
    platform::Boxes().Show(L"Error!", text, platform::BoxIcon::Warning, platform::BoxButtons::Ok);
}

std::wstring ExceptionText(const std::exception& error) {
    const char* what = error.what();
    return what && *what ? Utf8ToWide(what) : std::wstring(L"Unknown exception");
}

// The file's lines as one reading of a lone CR gives them. Each line ends
// at a LF, a CR directly before it dropped (text mode), and the end of the
// file ends the last line. Where a lone CR ends a line (an editor's old
// form, which a line added with LF ends does not turn into another), CRs
// before a LF are one line end with it (CR CR LF: a CRLF file written again
// in text mode), and a CR that begins a line after a LF (LF CR ends) is a
// blank of that line: neither makes a line of its own, which would move the
// answers after it onto other options' lines. Where the line before began
// after a CR alone, the lines end in CR and LF by turns, and such a CR ends
// an empty line. Where a lone CR ends no line, it is part of its line (a
// note holding one, a damaged value, a blank before a value). Which reading
// is the user's, LinesEndAtLoneCrs decides.
class ConfigLines {
public:
    ConfigLines(std::string bytes, bool loneCrEndsLines) : text(std::move(bytes)), crEndsLines(loneCrEndsLines) {}
    bool AtEnd() const { return pos >= text.size(); }
    // Where the next line begins.
    size_t Position() const { return std::min(pos, text.size()); }
    // The bytes after the lines taken, as they stand.
    std::string Rest() const { return AtEnd() ? std::string() : text.substr(pos); }
    std::string Next() {
        const bool afterLf = pos > 0 && text[pos - 1] == '\n';
        const bool afterCr = pos > 0 && text[pos - 1] == '\r';
        size_t end = pos;
        for (; end < text.size() && text[end] != '\n'; ++end) {
            if (text[end] != '\r' || !crEndsLines || (end == pos && afterLf && !lastBeganAfterCr)) continue;
            const size_t after = text.find_first_not_of('\r', end);
            if (after == std::string::npos || text[after] != '\n') break;
            end = after - 1;
        }
        std::string line = text.substr(pos, end - pos);
        if (end < text.size() && text[end] == '\n' && !line.empty() && line.back() == '\r') line.pop_back();
        pos = end + 1;
        lastBeganAfterCr = afterCr;
        return line;
    }

private:
    std::string text;
    size_t pos = 0;
    bool crEndsLines;
    bool lastBeganAfterCr = false;  // the line Next gave last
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

}  // namespace

namespace {

// The values of a missing file, which a damaged or missing line keeps.
constexpr bool kDefaultGenerateNewGuid = true;
constexpr bool kDefaultFlag = false;
constexpr int32_t kDefaultPosition = 0;

bool DefaultFlag(int line) { return line == kGuidLine ? kDefaultGenerateNewGuid : kDefaultFlag; }

// A line as a person may write it: blanks around the value and any letter
// case are no damage.
std::string Trimmed(const std::string& line) {
    size_t first = 0, last = line.size();
    while (first < last && std::isspace(static_cast<unsigned char>(line[first]))) ++first;
    while (last > first && std::isspace(static_cast<unsigned char>(line[last - 1]))) --last;
    return line.substr(first, last - first);
}

bool ReadFlag(const std::string& line, bool& value) {
    std::string word = Trimmed(line);
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (word != "true" && word != "false") return false;
    value = word == "true";
    return true;
}

// Whether a CR stands within the line's value, not as a blank at its
// edges: in a reading where a CR alone ends no line, the place where one
// may have ended.
bool HoldsACrWithin(const std::string& line) { return Trimmed(line).find('\r') != std::string::npos; }

// Whole numbers as stoi reads them ("100abc" is 100); a number written in
// another notation ("1e400", "2.5") is no position the file could hold, and
// taking its first digits would hide a value far from it: it is damaged.
// So is a number with a CR within it ("17\r23"): what follows the CR may
// be the next lines' answers, which a line read by its digits would drop
// as the file is written back.
bool ReadNumber(const std::string& line, int32_t& value) {
    if (HoldsACrWithin(line)) return false;
    const std::string trimmed = Trimmed(line);
    const char* start = trimmed.c_str();
    char* end = nullptr;
    std::strtod(start, &end);
    const bool otherNotation = !trimmed.empty() && end == start + trimmed.size() &&
                               trimmed.find_first_not_of("+-0123456789") != std::string::npos;
    if (otherNotation) return false;
    try {
        value = ParseConfigNumber(line);
        return true;
    } catch (const std::logic_error&) {
        return false;
    }
}

// Whether a line holds an answer of its place: lines 1, 2, 4 and 7 a flag,
// 5 and 6 a number, 3 (unused) anything.
bool HoldsAnswerOfItsPlace(int index, const std::string& line) {
    bool flag = false;
    int32_t number = 0;
    if (index == kIgnoreUnitsLine) return true;
    return index == kWindowXLine || index == kWindowYLine ? ReadNumber(line, number) : ReadFlag(line, flag);
}

// The first seven lines of one reading of the file, as far as it has them,
// with where each begins and where the bytes after the seventh begin.
struct Reading {
    std::vector<std::string> lines;
    std::vector<size_t> starts;
    size_t restStart = 0;
};

Reading FirstLines(const std::string& bytes, bool loneCrEndsLines) {
    ConfigLines lines(bytes, loneCrEndsLines);
    Reading reading;
    while (reading.lines.size() < kConfigLines && !lines.AtEnd()) {
        reading.starts.push_back(lines.Position());
        reading.lines.push_back(lines.Next());
    }
    reading.restStart = lines.Position();
    return reading;
}

long Answering(const std::vector<std::string>& lines) {
    long answering = 0;
    for (size_t index = 0; index < lines.size(); ++index)
        answering += HoldsAnswerOfItsPlace(static_cast<int>(index), lines[index]);
    return answering;
}

// Whether some line holds what another place takes (a number on a flag's
// line, a flag on a number's): an answer moved off its own line.
bool HoldsAnotherPlacesAnswer(const std::vector<std::string>& lines) {
    for (size_t index = 0; index < lines.size(); ++index) {
        const int place = static_cast<int>(index);
        if (place == kIgnoreUnitsLine || HoldsAnswerOfItsPlace(place, lines[index])) continue;
        bool flag = false;
        int32_t number = 0;
        const bool numberPlace = place == kWindowXLine || place == kWindowYLine;
        if (numberPlace ? ReadFlag(lines[index], flag) : ReadNumber(lines[index], number)) return true;
    }
    return false;
}

// Whether the LF ends' lines show that a lone CR ended a line too: a flag's
// or a number's line holds a CR within its value, or a line holds what
// another place takes. The note on line 3 may hold anything, CRs too.
bool ShowALoneCrEndedALine(const std::vector<std::string>& byLf) {
    for (size_t index = 0; index < byLf.size(); ++index)
        if (index != kIgnoreUnitsLine && HoldsACrWithin(byLf[index])) return true;
    return HoldsAnotherPlacesAnswer(byLf);
}

// Whether a lone CR ends a line. No count of line ends tells the forms
// apart, but what each line must hold does: each reading is judged by how
// many of the seven lines hold the answer of their place. The LF ends are
// the lines, as they are of every file a run writes, unless
// - their lines show that a lone CR ended a line too (ShowALoneCrEndedALine:
//   CR lines with notes appended with echo, LF and CR ends by turns, a lone
//   CR after the note moving every answer after it up a line) and ending
//   lines there gives the seven lines more answers, or as many without
//   moving an answer off its own line where the LF ends moved none; a
//   stray CR that leaves a flag damaged ("fa\rlse") gives fewer, one that
//   would move the answers after it ("1\r7" on line 5 puts line 6's number
//   on line 7) moves one, and its line stays as it stands;
// - or, with no such sign (CRs only within the note or beside a value),
//   ending lines there gives at least two answers more, the answers of LF
//   lines it would push past line 7 counted against it: CR lines an old
//   editor appended after LF ones, which the note would take in. One answer
//   more is what a note that holds a CR and a word looks like ("see\rtrue"),
//   and answers after a note holding CRs keep their lines.
bool LinesEndAtLoneCrs(const std::string& bytes) {
    if (bytes.find('\r') == std::string::npos) return false;
    const Reading byLf = FirstLines(bytes, false), byCr = FirstLines(bytes, true);
    const long gained = Answering(byCr.lines) - Answering(byLf.lines);
    if (ShowALoneCrEndedALine(byLf.lines))
        return gained > 0 || (gained == 0 && (!HoldsAnotherPlacesAnswer(byCr.lines) ||
                                              HoldsAnotherPlacesAnswer(byLf.lines)));
    long pushedOut = 0;
    for (size_t index = 0; index < byLf.lines.size(); ++index)
        pushedOut += byLf.starts[index] >= byCr.restStart &&
                     HoldsAnswerOfItsPlace(static_cast<int>(index), byLf.lines[index]);
    return gained - pushedOut >= 2;
}

// A line as a message quotes it: escaped as a name is, and cut short as a
// long name is, so that a damaged line of any length costs the warning a
// line of its own. A byte order mark, which shows as nothing, is named, or
// the line quoted would look like one that reads.
std::wstring Shown(const std::string& line) {
    std::wstring wide;
    for (const wchar_t c : PathToWide(line)) wide += c == L'\uFEFF' ? std::wstring(L"U+FEFF") : std::wstring(1, c);
    return ShownName(wide);
}

// Puts bytes at path as a whole file: written under a name of its own beside
// it and renamed over it once complete. A write that fails (a full disk)
// leaves the old file as it was, and runs that write at once leave one
// complete file, never a mix of theirs. False with the system's reason.
bool ReplaceFileWith(const std::wstring& path, const std::string& bytes, std::wstring& error) {
    ReplacementFile replacement(path);
    if (!replacement.Ready()) {
        error = replacement.Error();
        return false;
    }
    const int fd = replacement.Descriptor();
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            error = Utf8ToWide(std::strerror(wrote < 0 ? errno : ENOSPC));
            return false;
        }
        done += static_cast<size_t>(wrote);
    }
    if (!replacement.Commit()) {
        error = replacement.Error();
        return false;
    }
    return true;
}

// What an editor may put before the first line (the UTF-8 byte order mark):
// no part of the line. The file is written back without it, in the form
// every run writes (CRLF line ends), which holds the same lines. Every mark
// there goes at once: were one taken per run, the file written back would
// read as other answers than the one it was written from.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Reads the lines into the record and deleteOpenings; what was damaged or
// missing, one line each, for the warning.
std::wstring ReadConfigLines(std::string bytes, OptionsWindow& record, bool& deleteOpenings) {
    size_t marks = 0;
    while (std::string_view(bytes).substr(marks, kByteOrderMark.size()) == kByteOrderMark)
        marks += kByteOrderMark.size();
    bytes.erase(0, marks);
    const bool loneCrEndsLines = LinesEndAtLoneCrs(bytes);
    ConfigLines lines(std::move(bytes), loneCrEndsLines);
    bool* flags[kConfigLines] = {&record.generateNewGuid, &record.rememberChoice, &record.ignoreUnits,
                                 &record.ignoreEnumErrors, nullptr, nullptr, &deleteOpenings};
    int32_t* numbers[kConfigLines] = {nullptr, nullptr, nullptr, nullptr, &record.windowX, &record.windowY,
                                      nullptr};
    std::wstring problems;
    for (int index = 0; index < kConfigLines; ++index) {
        if (lines.AtEnd()) {
            // The file ends here: this line and the ones after it are missing.
            for (int rest = index; rest < kConfigLines; ++rest) {
                if (flags[rest]) *flags[rest] = DefaultFlag(rest);
                if (numbers[rest]) *numbers[rest] = kDefaultPosition;
            }
            problems += index + 1 == kConfigLines
                            ? L"Line 7 is missing: its default is used.\n"
                            : L"Lines " + std::to_wstring(index + 1) + L" to 7 are missing: their defaults are used.\n";
            break;
        }
        const std::string line = lines.Next();
        // Line 3 is unused: whatever it holds is no damage, and the file
        // keeps it as it stands.
        if (index == kIgnoreUnitsLine) {
            record.unreadLines[static_cast<size_t>(index)] = line;
            continue;
        }
        const bool read = flags[index] ? ReadFlag(line, *flags[index]) : ReadNumber(line, *numbers[index]);
        if (!read) record.unreadLines[static_cast<size_t>(index)] = line;
        if (read) continue;
        if (flags[index]) *flags[index] = DefaultFlag(index);
        if (numbers[index]) *numbers[index] = kDefaultPosition;
        problems += L"Line " + std::to_wstring(index + 1) + L" (\"" + Shown(line) + L"\") is damaged: " +
                    (index == kGuidLine ? L"no remembered GlobalId answer is taken from it"
                                        : L"its default is used") +
                    L", and the line is kept as it stands.\n";
    }
    record.linesAfterTheLast = lines.Rest();
    return problems;
}

}  // namespace

namespace {

// What stands at one of the plugin's files when it is not a regular file
// ("a folder", "no regular file": a FIFO, a device, a socket; a loop of
// links, a link that leads nowhere), or nothing: such a thing holds nothing
// of the plugin's and is not the plugin's to replace. A FIFO would hold its
// reader until somebody writes into it; a link to a file not there (a
// dotfiles folder not mounted yet) would be replaced by a file, the link
// gone.
std::wstring NoRegularFileAt(const std::wstring& path) {
    struct stat status {};
    if (::stat(FsPath(path).c_str(), &status) != 0) {
        if (errno == ELOOP) return L"a loop of symbolic links";
        const bool gone = errno == ENOENT || errno == ENOTDIR;
        if (gone && ::lstat(FsPath(path).c_str(), &status) == 0 && S_ISLNK(status.st_mode))
            return L"a symbolic link that leads nowhere";
        return std::wstring();
    }
    if (S_ISREG(status.st_mode)) return std::wstring();
    return S_ISDIR(status.st_mode) ? L"a folder" : L"no regular file";
}

// Why a regular file at path cannot be read (an errno), or 0. Opened
// without waiting, as what stands there may have changed since it was asked.
int ReasonNotReadable(const std::wstring& path) {
    const int fd = ::open(FsPath(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
}

// The most an options file can hold: seven short lines, and whatever a
// user added after them. A file past it (a file of something else put at
// the name) is not read into memory, nor quoted, nor written over.
constexpr size_t kMostConfigBytes = 16 * 1024;

// Where a cut at `at` may go without splitting a UTF-8 character: at or
// before it.
size_t CharacterStart(const std::string& text, size_t at) {
    while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    return at;
}

std::wstring CutBy(const std::string& dropped) {
    return std::to_wstring(dropped.size()) + (dropped.size() == 1 ? L" byte" : L" bytes") + L" (\"" + Shown(dropped) +
           L"\")";
}

// A file written past the bound is one no later run reads: its values and
// the remembered GlobalId answer would count for nothing. So the text kept
// as the user left it gives way, from the end of the file back: the lines
// after the seventh, then the unread lines, the last first, each by no more
// than it takes and by whole characters. A damaged line stays damaged:
// where cut short it would read as a value, none of it is kept. The record
// keeps what is written, so a later write cuts nothing more. What was cut,
// one line each; empty when the whole fits.
std::wstring CutToTheBound(OptionsWindow& record, const std::string (&values)[kConfigLines]) {
    size_t size = record.linesAfterTheLast.size();
    for (size_t index = 0; index < kConfigLines; ++index) {
        const std::optional<std::string>& unread = record.unreadLines[index];
        size += (unread ? unread->size() : values[index].size()) + 2;
    }
    if (size <= kMostConfigBytes) return std::wstring();
    size_t over = size - kMostConfigBytes;
    std::wstring cut;
    std::string& notes = record.linesAfterTheLast;
    if (!notes.empty()) {
        const size_t keep = CharacterStart(notes, notes.size() > over ? notes.size() - over : 0);
        const std::string dropped = notes.substr(keep);
        notes.resize(keep);
        over -= std::min(over, dropped.size());
        cut += L"The lines after line 7 lose their last " + CutBy(dropped) + L".\n";
    }
    for (int index = kConfigLines - 1; index >= 0 && over > 0; --index) {
        std::optional<std::string>& unread = record.unreadLines[static_cast<size_t>(index)];
        if (!unread || unread->empty()) continue;
        size_t keep = CharacterStart(*unread, unread->size() > over ? unread->size() - over : 0);
        if (index != kIgnoreUnitsLine && HoldsAnswerOfItsPlace(index, unread->substr(0, keep))) keep = 0;
        const std::string dropped = unread->substr(keep);
        unread->resize(keep);
        over -= std::min(over, dropped.size());
        cut += L"Line " + std::to_wstring(index + 1) + L" loses " + (keep ? L"its last " : L"all its ") +
               CutBy(dropped) + (index == kIgnoreUnitsLine ? L"." : L", and stays damaged.") + L"\n";
    }
    return cut;
}

// The file's text as a run writes it: each line a value or, where it could
// not be read, as the user left it, and the lines after the seventh as
// they stand.
std::string ConfigText(const OptionsWindow& record, const std::string (&values)[kConfigLines]) {
    std::string text;
    for (size_t index = 0; index < kConfigLines; ++index) {
        // A line that could not be read stays as the user left it: writing
        // its default would turn it into a choice nobody made. A CR it ends
        // in (read from CR CR LF) stays before the CRLF, and reads back so.
        const std::optional<std::string>& unread = record.unreadLines[index];
        text += (unread ? *unread : values[index]) + "\r\n";
    }
    return text + record.linesAfterTheLast;
}

std::string FlagText(bool value) { return value ? "true" : "false"; }

// Each line's value as the record and deleteOpenings hold it.
void ConfigValues(const OptionsWindow& record, bool deleteOpenings, std::string (&values)[kConfigLines]) {
    values[kGuidLine] = FlagText(record.generateNewGuid);
    values[kRememberLine] = FlagText(record.rememberChoice);
    values[kIgnoreUnitsLine] = FlagText(record.ignoreUnits);
    values[kEnumErrorsLine] = FlagText(record.ignoreEnumErrors);
    values[kWindowXLine] = std::to_string(record.windowX);
    values[kWindowYLine] = std::to_string(record.windowY);
    values[kDeleteOpeningsLine] = FlagText(deleteOpenings);
}

// Whether the user may not write the file that stands at path (its mode,
// another user's file, a file system mounted read-only), asked with the
// effective ids, as a write would be. Its folder may still let a new file
// be renamed over it, but what the user made read-only is not the run's to
// replace. The mode is asked as well: a file it lets not even its owner
// write (0444) is read-only whoever runs, though the system lets root
// write it all the same.
bool WriteRefusedAt(const std::wstring& path) {
    struct stat status {};
    if (::stat(FsPath(path).c_str(), &status) == 0 && (status.st_mode & S_IWUSR) == 0) return true;
    if (::faccessat(AT_FDCWD, FsPath(path).c_str(), W_OK, AT_EACCESS) == 0) return false;
    return errno == EACCES || errno == EPERM || errno == EROFS;
}

// The values of a missing file, for a run that reads none of the file.
void UseDefaults(OptionsWindow& record, bool& deleteOpenings) {
    record.generateNewGuid = kDefaultGenerateNewGuid;
    record.rememberChoice = kDefaultFlag;
    record.ignoreEnumErrors = kDefaultFlag;
    record.windowX = kDefaultPosition;
    record.windowY = kDefaultPosition;
    record.unreadLines = {};
    record.linesAfterTheLast.clear();
    deleteOpenings = kDefaultFlag;
}

}  // namespace

void Plugin::readConfig() {
    if (!options) return;
    configUnreadable = false;
    configAsRead.clear();
    if (userFolder.empty()) {
        // Said once, here: nothing later tries to keep anything.
        WarningBox(L"No folder to keep the options in: XDG_DATA_HOME is not an absolute path, nor is HOME, and "
                   L"the password database gives the user no home folder. The defaults are used, and neither the "
                   L"options nor the last merged file's path are kept.");
        return;
    }
    const std::wstring path = userFolder + L"config.txt";
    // Something other than a file at the name (a folder, a FIFO) holds no
    // options and is not the run's to replace: one warning says what it
    // is, and the run neither reads it nor writes over it.
    if (const std::wstring stands = NoRegularFileAt(path); !stands.empty()) {
        configUnreadable = true;
        WarningBox(L"Unable to read config file: \"" + ShownPath(path) + L"\"\nIt is " + stands +
                   L": the defaults are used for this run, and it is left as it is.");
        return;
    }
    std::ifstream file(FsPath(path), std::ios::binary);
    if (!file.is_open()) {
        // A file that is there but cannot be read holds choices the user
        // made: they are neither used nor overwritten with defaults.
        const int reason = errno;
        std::error_code missing;
        if (!std::filesystem::exists(FsPath(path), missing) && !missing) return;
        configUnreadable = true;
        WarningBox(L"Unable to read config file: \"" + ShownPath(path) + L"\"\nError message: " +
                   Utf8ToWide(std::strerror(reason)) +
                   L"\nThe defaults are used for this run, and the file is left as it is.");
        return;
    }

    // Each line stands on its own: a damaged one (a flag other than "true"
    // or "false", a number that cannot be read) or a missing one keeps its
    // default, and the others still count. The user is told which. A file
    // that cannot be read whole (larger than an options file can be, or
    // failing as it is read) is used for nothing and left as it is.
    options->unreadLines = {};
    options->linesAfterTheLast.clear();
    std::wstring problems;
    // Whether the problems are those of lines in a file that was read: the
    // rest of it holds, which "Unable to read" would deny.
    bool readWhole = false;
    try {
        std::string bytes(kMostConfigBytes + 1, '\0');
        file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        bytes.resize(static_cast<size_t>(file.gcount()));
        const bool failed = file.bad();
        file.close();
        if (failed || bytes.size() > kMostConfigBytes) {
            configUnreadable = true;
            UseDefaults(*options, deleteOpenings);
            problems = failed ? L"It could not be read to its end"
                              : L"It is larger than an options file can be (more than " +
                                    std::to_wstring(kMostConfigBytes / 1024) + L" KiB)";
            problems += L": the defaults are used for this run, and the file is left as it is.";
        } else {
            problems = ReadConfigLines(std::move(bytes), *options, deleteOpenings);
            readWhole = true;
            options->ignoreUnits = false;
            std::string values[kConfigLines];
            ConfigValues(*options, deleteOpenings, values);
            configAsRead = ConfigText(*options, values);
        }
    } catch (const std::exception& error) {
        if (file.is_open()) file.close();
        // Nothing could be read: the values of a missing file, and the file
        // stays as it is.
        configUnreadable = true;
        readWhole = false;
        UseDefaults(*options, deleteOpenings);
        problems = L"Error message: " + ExceptionText(error) +
                   L"\nThe defaults are used for this run, and the file is left as it is.";
    }
    options->ignoreUnits = false;
    if (!problems.empty()) {
        if (problems.back() == L'\n') problems.pop_back();
        WarningBox((readWhole ? L"Config file read: \"" : L"Unable to read config file: \"") + ShownPath(path) +
                   L"\"\n" + problems);
    }
}

void Plugin::writeConfig() {
    if (!options || configUnreadable || userFolder.empty()) return;
    const std::wstring path = userFolder + L"config.txt";
    // Before the per-user folder exists there is nowhere to keep the
    // options; the first merge makes it.
    std::error_code missing;
    if (!std::filesystem::is_directory(FsPath(userFolder), missing)) return;
    std::string values[kConfigLines];
    ConfigValues(*options, deleteOpenings, values);
    if (WriteRefusedAt(path)) {
        // Nothing chosen since it was read: the file says it already.
        if (ConfigText(*options, values) == configAsRead || configWriteWarned) return;
        configWriteWarned = true;
        WarningBox(L"Unable to write config file: \"" + ShownPath(path) +
                   L"\"\nIt is read-only to this user: the options chosen hold for this run only, and the file is "
                   L"left as it is.");
        return;
    }
    if (std::wstring cut = CutToTheBound(*options, values); !cut.empty()) {
        cut.pop_back();
        WarningBox(L"Config file cut short: \"" + ShownPath(path) +
                   L"\"\nWritten whole, it would be larger than an options file can be (more than " +
                   std::to_wstring(kMostConfigBytes / 1024) + L" KiB), and no later run would read it:\n" + cut);
    }
    const std::string text = ConfigText(*options, values);
    std::wstring error;
    if (ReplaceFileWith(path, text, error)) {
        configAsRead = text;
        return;
    }
    if (configWriteWarned) return;
    // The options are written after the merge and again as the plugin
    // unloads: a disk that refused the first write is told of once.
    configWriteWarned = true;
    WarningBox(L"Unable to write config file: \"" + ShownPath(path) + L"\"\n" + L"Error message: " + error);
}

void Plugin::makeRoomForOptions() {
    // Without a folder, the warning at reading has said that nothing is kept.
    if (userFolder.empty()) return;
    std::error_code error;
    std::filesystem::create_directories(FsPath(userFolder), error);
    std::wstring why;
    if (error)
        why = L"its folder \"" + ShownPath(userFolder) + L"\" cannot be made (" + Utf8ToWide(error.message().c_str()) +
              L")";
    else if (configUnreadable)
        why = L"\"" + ShownPath(userFolder + L"config.txt") + L"\" is left as it is (see above)";
    if (why.empty()) return;
    WarningBox(L"The options chosen cannot be kept: " + why + L". They hold for this run only.");
}

namespace {

// LastPath.txt holds the path in UTF-16, which takes at most one unit for
// each of its bytes: the longest path the system opens (PATH_MAX counts
// the closing NUL) fits in twice as many bytes.
constexpr size_t kLongestPath = PATH_MAX - 1;
constexpr size_t kMostLastPathBytes = 2 * kLongestPath;

// Why the button could not open path, or nothing.
std::wstring PathTooLong(const std::wstring& path) {
    const size_t bytes = FsPath(path).size();
    if (bytes <= kLongestPath) return std::wstring();
    return L"its path is " + std::to_wstring(bytes) + L" bytes long, and the system opens paths of up to " +
           std::to_wstring(kLongestPath) + L" bytes";
}

void WarnOfLastPath(const std::wstring& text) {
    Log::Instance()->WriteLine(text, false);
    if (hostFunctions.message_box && pluginInstance)
        hostFunctions.message_box(pluginInstance->hostHandle, L"Brevant", text.c_str(), HostBoxWarningIcon);
}

}  // namespace

void saveLastPath(std::wstring folder, const std::wstring& path) {
    // No data folder: said once as the options were read.
    if (folder.empty()) return;
    const std::wstring file = folder + L"LastPath.txt";
    // Kept all the same, so that the button answers of this file and names
    // no earlier one.
    if (const std::wstring tooLong = PathTooLong(path); !tooLong.empty())
        WarnOfLastPath(L"The merged file " + ShownPath(path) + L" was written, but " + tooLong +
                       L": the open-last-file button cannot open it.");
    std::error_code ignored;
    std::filesystem::create_directories(FsPath(folder), ignored);
    std::string bytes;
    for (char16_t unit : ToUtf16(path)) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>((unit >> 8) & 0xFF));
    }
    // What is no file there (a FIFO, a device) is left as it is, and said,
    // as config.txt's is; a folder there takes no file in its place and
    // says so itself.
    std::wstring error = NoRegularFileAt(file);
    if (!error.empty() && error != L"a folder") error = L"it is " + error + L", and is left as it is";
    else if (ReplaceFileWith(file, bytes, error)) return;
    // The merged file is written by now: what failed is only the note of
    // it for the open-last-file button, a warning, not an error of the merge.
    WarnOfLastPath(L"Unable to open file: " + ShownPath(file) + L" (" + error + L"). The merged file " +
                   ShownPath(path) + L" was written; the open-last-file button does not know it.");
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
    // Without a data folder no path was kept (and none is read from the
    // current folder).
    if (const std::wstring stands = folder.empty() ? std::wstring() : NoRegularFileAt(file); !stands.empty()) {
        TellLastFile("no_last_created_file_message", L"\n" + ShownPath(file) + L" is " + stands + L": left as it is",
                     platform::BoxIcon::Error);
        return;
    }
    std::ifstream in;
    if (!folder.empty()) in.open(FsPath(file), std::ios::binary);
    if (!in.is_open()) {
        TellLastFile("no_last_created_file_message", L"", platform::BoxIcon::Error);
        return;
    }
    // Read whole, never cut: a path cut short names another file, or none.
    // One unit past the longest path tells a path no system opens.
    std::string bytes(kMostLastPathBytes + 2, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(in.gcount()));
    in.close();
    // An editor that saved the file may have put a byte order mark before
    // the path, which is no part of it: UTF-16's (FF FE) is passed over, and
    // after UTF-8's, as config.txt's, the path is read in UTF-8, as that
    // editor wrote it.
    size_t marks = 0;
    while (std::string_view(bytes).substr(marks, kByteOrderMark.size()) == kByteOrderMark)
        marks += kByteOrderMark.size();
    std::wstring path;
    if (marks > 0) {
        path = PathToWide(bytes.substr(marks, bytes.find('\0', marks) - marks));
    } else {
        std::u16string units;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
            const char16_t unit = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                        (static_cast<unsigned char>(bytes[i + 1]) << 8));
            if (unit == 0) break;
            if (unit == 0xFEFF && units.empty()) continue;
            units.push_back(unit);
        }
        path = FromUtf16(units);
    }
    if (!PathTooLong(path).empty()) {
        TellLastFile("last_created_file_path_too_long", L"\n" + ShownName(path), platform::BoxIcon::Error);
        return;
    }
    // Asked before anything opens it: what stands there now may be no file
    // (a FIFO would hold the button until somebody writes into it).
    if (const std::wstring stands = path.empty() ? std::wstring() : NoRegularFileAt(path); !stands.empty()) {
        TellLastFile("last_created_file_not_a_file", L"\n" + ShownPath(path) + L" is " + stands,
                     platform::BoxIcon::Error);
        return;
    }
    if (const int reason = path.empty() ? ENOENT : ReasonNotReadable(path); reason != 0) {
        const bool gone = reason == ENOENT || reason == ENOTDIR;
        TellLastFile(gone ? "fail_to_open_last_created_file_message" : "last_created_file_unreadable",
                     path.empty() ? L""
                     : gone       ? L"\n" + ShownPath(path)
                                  : L"\n" + ShownPath(path) + L" (" + Utf8ToWide(std::strerror(reason)) + L")",
                     platform::BoxIcon::Error);
        return;
    }
    // The path comes from a file the user can edit: it is handed over as one
    // argument, never through a shell. Without an opener to start, the user
    // is at least told where the file is.
    if (ui::OpenWithDesktop(FsPath(path))) return;
    TellLastFile("last_created_file_not_opened", L"\n" + ShownPath(path), platform::BoxIcon::Information);
}
