// The diagnostic log of a merge: one UTF-8 text file beside the first
// project's file, written by every part of the toolkit through the single Log.
// Logging is best effort: no failure of the log file ever escapes into the
// caller's reading or writing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ifc/core/services/Utilities.h"

namespace FileStream {
class OutputLogFileStream;
}

class Log {
public:
    // The single log, created on first use.
    static Log* Instance();

    // Opens the log for the project file at projectPath (its extension is
    // replaced by "_IFC_LOG.txt"), beside it when its folder can take the
    // file, else in the first of fallbackFolders that can. The log is a new
    // file of the user's alone; an older log of the user's at that name (a
    // file that starts with a log's first line, a real date and time in
    // it) is replaced, while anything
    // else there (the user's own file, another user's, a link, a folder) is
    // left alone and the log takes the next free name
    // ("_IFC_LOG_1.txt" and so on). With a stream
    // already attached only reopens it if it was closed. When no folder can
    // take it, one warning says so and the path stays empty: the run keeps
    // no log, and no message names one.
    void Open(const std::wstring& projectPath, const std::vector<std::wstring>& fallbackFolders = {});
    // Writes indent + text + CR LF; indentAfter adds one tab from the next line on.
    void WriteLine(const std::wstring& text, bool indentAfter);
    // Writes each text as WriteLine does; a log that puts every line on disk
    // puts them there together, once they are all written.
    void WriteLines(const std::vector<std::wstring>& texts);
    // Writes indent + text, no line end.
    void Write(const std::wstring& text);
    // Writes a message the user is shown, also while the log is muted (the
    // first reading pass mutes its progress lines, not its errors).
    void WriteMessage(const std::wstring& text);
    // Removes one tab of indentation.
    void Unindent();
    // Progress note of the parser's second pass: one note every 101 calls.
    void ReportEntity(int number);
    // The log file's path; empty when this run has no log file.
    std::wstring GetPath() const;
    // The log took the first name it tried, beside the first project and
    // without a number: where a user looks for it without being told.
    bool AtItsFirstName() const { return atFirstName; }
    // A message of the run has named the log at its present place (since
    // it was opened, or since it last moved).
    bool named = false;

    // Closes and drops the stream (the merge driver's end of a run).
    void CloseStream();
    // Removes the log file, but only while the path still names the file
    // this log created: a log another run has made there since (and perhaps
    // shown to its user) stays. True when a file was removed. Either way the
    // log names no file afterwards, and lets go of it (see LetGo).
    bool RemoveOwnFile();
    // Ends the run's hold on its log file: from Open on, the file is held
    // (closed stream or not) so that another run with the same first
    // project takes the next name instead of replacing it as an old log.
    // The path stays for the messages that still name it.
    void LetGo();

    std::wstring path;
    std::wstring indent;
    // Sees every line handed to WriteLine, written or not (a benchmark times
    // the phases of a merge by the lines that open them); null: nobody.
    void (*lineObserver)(const std::wstring& text) = nullptr;
    FileStream::OutputLogFileStream* stream = nullptr;  // owned
    std::wstring scratch;
    bool flushAlways = false;
    bool muted = false;
    int32_t entityCounter = 0;

    Log() = default;
    ~Log();
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

private:
    // Appends bytes to the stream; false when the stream failed (it is then
    // reported and dropped by the caller's next write).
    bool AppendUtf8(const std::string& bytes);
    bool EnsureOpenStream();
    // Removes the log file when nothing of it reached the disk (a full one
    // from the start): an empty log is neither kept nor named. True when
    // it was removed.
    bool RemoveIfEmpty();
    // A log that ran out of room, with no folder left to move on to, is cut
    // short and only takes room the merged file may need: it is dropped and
    // removed, and one warning says so. True when it was.
    bool DropIfNoRoom();
    void FlushIfAsked();
    void DropStream();

    // The file the last Open created.
    FileIdentity written;
    bool atFirstName = false;
    // A descriptor of that file which holds its lock until LetGo: the
    // stream's own is closed before the run ends (the log question asks
    // after it).
    int holdDescriptor = -1;

    // The stream could not write what it held: it is dropped at the next
    // write, like a closed one, instead of failing again on every line.
    bool streamFailed = false;
};

// A system message box without owner captioned "Logfile error", error icon,
// OK button; returns the box's answer.
int ShowErrorBox(const std::wstring& text);
// The log stream's message callback: shows text in a warning box captioned
// "Logfile error".
int ShowLogStreamError(std::string key, std::wstring text, int severity);
// text without its leading and trailing '.' and ',' characters.
std::wstring TrimDotsAndCommas(const std::wstring& text);
