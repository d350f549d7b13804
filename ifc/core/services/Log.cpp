#include "ifc/core/services/Log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <exception>
#include <new>
#include <string_view>

#include "ifc/core/io/OutputStream.h"
#include "ifc/core/io/OwnFiles.h"
#include "ifc/core/services/Utilities.h"
#include "platform/MessageBoxes.h"

namespace {

int AnswerCode(platform::BoxAnswer answer) {
    // The result codes of the system box: OK 1, Cancel 2, Yes 6, No 7.
    switch (answer) {
    case platform::BoxAnswer::Ok: return 1;
    case platform::BoxAnswer::Cancel: return 2;
    case platform::BoxAnswer::Yes: return 6;
    case platform::BoxAnswer::No: return 7;
    }
    return 0;
}

// The log only helps to explain a run: its failures are told as warnings,
// never as errors of the merge it describes.
void LogProblemBox(const std::wstring& caption, const std::wstring& text) {
    platform::Boxes().Show(caption, text, platform::BoxIcon::Warning, platform::BoxButtons::Ok);
}

std::string TwoDigits(int value) {
    std::string text;
    text.push_back(static_cast<char>('0' + (value / 10) % 10));
    text.push_back(static_cast<char>('0' + value % 10));
    return text;
}

// "[DD-MM-YYYY    hh:mm:ss]" of the local time, with CR LF: the first line
// of every log, by which a later run tells a log from a file of the user's.
std::string HeaderLine() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::string year = std::to_string(local.tm_year + 1900);
    while (year.size() < 4) year.insert(year.begin(), '0');
    return "[" + TwoDigits(local.tm_mday) + "-" + TwoDigits(local.tm_mon + 1) + "-" + year + "    " +
           TwoDigits(local.tm_hour) + ":" + TwoDigits(local.tm_min) + ":" + TwoDigits(local.tm_sec) + "]\r\n";
}

// Whether the file starts as HeaderLine starts a log: its shape, with a
// date of the calendar and a time of the day in it. A file of the user's
// that only looks like one ("[99-99-9999    99:99:99]") is no log of ours.
bool StartsAsALog(int descriptor) {
    constexpr std::string_view kShape = "[00-00-0000    00:00:00]\r\n";
    char start[kShape.size()];
    if (::pread(descriptor, start, sizeof start, 0) != static_cast<ssize_t>(sizeof start)) return false;
    for (size_t i = 0; i < kShape.size(); ++i) {
        const bool digit = start[i] >= '0' && start[i] <= '9';
        if (kShape[i] == '0' ? !digit : start[i] != kShape[i]) return false;
    }
    auto number = [&](size_t at, size_t digits) {
        int value = 0;
        for (size_t i = at; i < at + digits; ++i) value = value * 10 + (start[i] - '0');
        return value;
    };
    const int day = number(1, 2), month = number(4, 2), year = number(7, 4);
    const int hour = number(15, 2), minute = number(18, 2), second = number(21, 2);
    if (month < 1 || month > 12 || day < 1 || year < 1900) return false;
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (day > kDays[month - 1] || (month == 2 && day == 29 && !leap)) return false;
    // A leap second is written as :60.
    return hour <= 23 && minute <= 59 && second <= 60;
}

}  // namespace

Log* Log::Instance() {
    static Log log;
    return &log;
}

namespace {
// Created when the library is loaded, as the toolkit keeps the pointer.
[[maybe_unused]] Log* const logAtLoad = Log::Instance();
}  // namespace

Log::~Log() {
    CloseStream();
    LetGo();
}

void Log::LetGo() {
    if (holdDescriptor >= 0) ::close(holdDescriptor);
    holdDescriptor = -1;
}

void Log::Open(const std::wstring& projectPath, const std::vector<std::wstring>& fallbackFolders) {
    if (muted) return;
    if (stream) {
        if (!stream->IsOpen() || streamFailed) {
            try {
                if (stream->Reopen()) streamFailed = false;
            } catch (...) {
                // The stream has shown its own box; the log stays off.
            }
        }
        return;
    }

    // "<name>_IFC_LOG.txt" beside the project, replacing an older log of
    // this user's; a name something else stands at (the user's own file,
    // another user's, a link) is left alone for the next free one, and a
    // folder that cannot take a file at all hands on to the next folder.
    const std::wstring extension = GetLowerExtension(projectPath);
    const std::wstring beside = projectPath.substr(0, projectPath.size() - extension.size());
    const std::wstring name = GetFileName(beside);
    const std::wstring folder = beside.substr(0, beside.size() - name.size());
    std::vector<std::string> folders{PathFromWide(folder)};
    for (const std::wstring& fallback : fallbackFolders)
        if (fallback != folder) folders.push_back(PathFromWide(fallback));
    const OwnFilePlace place =
        CreateOwnFileIn(folders, PathFromWide(name), "_IFC_LOG", ".txt", StartsAsALog);

    written = {};
    path.clear();
    named = false;
    LetGo();
    if (place.descriptor < 0) {
        std::wstring refusals;
        for (const OwnFilePlace::Refusal& refusal : place.refusals)
            refusals += (refusals.empty() ? L"" : L", ") + PathToWide(ShownPath(refusal.name)) + L" (" +
                        Utf8ToWide(refusal.reason.c_str()) + L")";
        LogProblemBox(L"Log file error", L"Could not create log file: " + refusals + L"; this merge keeps no log.");
        return;
    }
    path = PathToWide(place.path);
    atFirstName = place.firstName;
    holdDescriptor = ::fcntl(place.descriptor, F_DUPFD_CLOEXEC, 0);

    // Without memory for the stream the run logs nothing rather than fail.
    stream = new (std::nothrow) FileStream::OutputLogFileStream(place.descriptor, path);
    if (!stream) ::close(place.descriptor);
    // A folder that fills up hands the log on to the next one, as one
    // that cannot take it at all does; the messages name where it went.
    if (stream && stream->IsOpen())
        stream->MoveOnWhenFull(std::make_unique<OwnFileMover>(
            folders, place, PathFromWide(name), "_IFC_LOG", ".txt", StartsAsALog,
            [this](const OwnFilePlace& moved) {
                path = PathToWide(moved.path);
                written = IdentityOf(moved.path);
                atFirstName = false;
                // What the messages said before named the file left behind:
                // the new place is still to be told.
                named = false;
                LetGo();
                holdDescriptor = ::fcntl(moved.descriptor, F_DUPFD_CLOEXEC, 0);
            }));

    if (stream && stream->IsOpen()) {
        written = IdentityOf(PathFromWide(path));
        try {
            stream->WriteString(HeaderLine());
            if (!stream->Flush()) streamFailed = true;
        } catch (...) {
            // Reported by the stream; the next write drops it.
        }
        DropIfNoRoom();
    } else {
        // Told once here; the run goes on without a log and names none.
        delete stream;
        stream = nullptr;
        ::unlink(place.path.c_str());
        LetGo();
        LogProblemBox(L"Log file error", L"Could not create log file: " + ShownPath(path) + L"; this merge keeps no log.");
        path.clear();
    }
}

bool Log::EnsureOpenStream() {
    if (!stream || DropIfNoRoom()) return false;
    if (stream->IsOpen() && !streamFailed) return true;
    DropStream();
    LogProblemBox(L"IFC lib", RemoveIfEmpty() ? L"LogFile is closed. Nothing could be written to it: it is removed, "
                                                L"and this merge keeps no log."
                                              : L"LogFile is closed.");
    return false;
}

bool Log::DropIfNoRoom() {
    if (!stream || !stream->FoundNoRoom()) return false;
    const std::wstring where = path;
    streamFailed = true;
    DropStream();
    const bool removed = RemoveOwnFile();
    LogProblemBox(L"Log file error",
                  L"The log " + ShownPath(where) + L" had no room left" +
                      (removed ? L": it is removed, so that it takes no room the merged file needs, and this merge "
                                 L"keeps no log."
                               : L"; this merge logs no more."));
    return true;
}

bool Log::RemoveIfEmpty() {
    struct stat status {};
    if (path.empty() || ::stat(PathFromWide(path).c_str(), &status) != 0 || status.st_size != 0) return false;
    return RemoveOwnFile();
}

void Log::DropStream() {
    if (stream && streamFailed && stream->IsOpen()) {
        // What is still buffered cannot reach the file either; take it back
        // so that closing does not fail and report once more.
        try {
            stream->Move(-static_cast<int>(stream->Length()));
        } catch (...) {
        }
    }
    delete stream;
    stream = nullptr;
    streamFailed = false;
}

bool Log::AppendUtf8(const std::string& bytes) {
    try {
        stream->WriteString(bytes);
        return true;
    } catch (...) {
        DropIfNoRoom();
        return false;
    }
}

void Log::FlushIfAsked() {
    if (!flushAlways || !stream || !stream->IsOpen()) return;
    try {
        if (!stream->Flush()) streamFailed = true;
    } catch (...) {
        // Reported by the stream, which is now closed.
    }
    DropIfNoRoom();
}

void Log::WriteLine(const std::wstring& text, bool indentAfter) {
    if (lineObserver) lineObserver(text);
    if (muted) return;
    scratch.clear();
    if (!EnsureOpenStream()) return;
    std::wstring line = indent;
    line += text;
    line += L"\r\n";
    AppendUtf8(platform::ShownText(line));
    if (indentAfter) indent += L'\t';
    FlushIfAsked();
}

void Log::WriteLines(const std::vector<std::wstring>& texts) {
    if (lineObserver)
        for (const std::wstring& text : texts) lineObserver(text);
    if (muted || texts.empty()) return;
    scratch.clear();
    if (!EnsureOpenStream()) return;
    std::wstring line;
    for (const std::wstring& text : texts) {
        line = indent;
        line += text;
        line += L"\r\n";
        if (!AppendUtf8(platform::ShownText(line))) break;
    }
    FlushIfAsked();
}

void Log::Write(const std::wstring& text) {
    if (muted) return;
    scratch.clear();
    if (!EnsureOpenStream()) return;
    std::wstring line = indent;
    line += text;
    AppendUtf8(platform::ShownText(line));
    FlushIfAsked();
}

void Log::WriteMessage(const std::wstring& text) {
    const bool wasMuted = muted;
    muted = false;
    // Each message on lines of its own: one that does not end its line
    // would run into the next.
    if (!text.empty() && text.back() != L'\n') Write(text + L"\r\n");
    else Write(text);
    muted = wasMuted;
}

void Log::Unindent() {
    const size_t tab = indent.find_last_of(L'\t');
    if (tab == std::wstring::npos) indent.clear();
    else indent.erase(tab);
}

void Log::ReportEntity(int number) {
    if (muted) return;
    if (entityCounter <= 99) {
        ++entityCounter;
        return;
    }
    entityCounter = 0;
    scratch = IntToWString(number);
    if (!EnsureOpenStream()) return;
    try {
        // A line of its own: a note run into the next one, or into the
        // message that follows it, could not be read.
        stream->WriteWideString(L"Reading entity: #" + scratch + L"\r\n");
    } catch (...) {
        // Reported by the stream; the next write drops it.
        DropIfNoRoom();
    }
    FlushIfAsked();
}

std::wstring Log::GetPath() const { return path; }

bool Log::RemoveOwnFile() {
    const FileIdentity own = written;
    written = {};
    if (path.empty()) {
        LetGo();
        return false;
    }
    const std::string narrow = PathFromWide(path);
    path.clear();
    // Removed while still held: no other run takes it for an old log and
    // removes it first.
    const bool removed = IdentityOf(narrow).SameFile(own) && ::unlink(narrow.c_str()) == 0;
    LetGo();
    return removed;
}

void Log::CloseStream() {
    if (!stream) return;
    try {
        if (stream->IsOpen() && !streamFailed) stream->Close();
    } catch (...) {
        // Reported by the stream.
    }
    if (DropIfNoRoom()) return;
    DropStream();
    RemoveIfEmpty();
}

int ShowErrorBox(const std::wstring& text) {
    return AnswerCode(
        platform::Boxes().Show(L"Logfile error", text, platform::BoxIcon::Error, platform::BoxButtons::Ok));
}

int ShowLogStreamError(std::string key, std::wstring text, int severity) {
    LogProblemBox(L"Logfile error", text);
    return 0;
}

std::wstring TrimDotsAndCommas(const std::wstring& text) {
    const size_t first = text.find_first_not_of(L".,");
    if (first == std::wstring::npos) return std::wstring();
    const size_t last = text.find_last_not_of(L".,");
    return text.substr(first, last - first + 1);
}
