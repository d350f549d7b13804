// The process's terminal and its stop requests: Ctrl-C (SIGINT) and a
// termination request caught while a long operation runs (SIGTERM; SIGHUP,
// the terminal closed; SIGPIPE, a write to an output nobody reads any
// more; SIGQUIT, Ctrl-\ on a terminal), and the reading of an answer line that such a request breaks off.
//
// The signal handlers only count the request and wake a waiting reader
// through a pipe; whoever runs the operation asks for the requests on its
// normal path and stops there, where files can be closed and removed.
#pragma once

#include <string>

namespace platform {

// Catches the stop signals while it lives, each one that does what it does
// by default when the watch begins (one that is ignored stays ignored); the
// default comes back when it ends. Outside a watch the signals do what they
// did before.
class StopSignalWatch {
public:
    StopSignalWatch();
    ~StopSignalWatch();
    StopSignalWatch(const StopSignalWatch&) = delete;
    StopSignalWatch& operator=(const StopSignalWatch&) = delete;
};

// Ctrl-C presses caught by watches since the process started.
int InterruptCount();
// True once a watch caught a termination request.
bool TerminationRequested();
// The signal of the first termination request caught (0: none).
int TerminationSignal();

// The stop requests caught up to a moment, to tell later ones from them.
class StopRequestMark {
public:
    StopRequestMark();
    // A stop request came after the mark was made.
    bool Passed() const;

private:
    int interrupts;
    bool terminated;
};

enum class LineRead { Line, EndOfInput, Interrupted };

// Reads one line of standard input, without its line end. A stop request
// that comes after since breaks the wait off (Interrupted). A question marks
// the moment before it shows its prompt: a request that comes while the
// prompt is written is one to the question.
LineRead ReadTerminalLine(std::string& line, const StopRequestMark& since);
// A read met the end of input: the user gave every answer there is to give.
bool InputEnded();

// The columns a character takes on a terminal that shows UTF-8: 2 for a
// wide one (CJK, most emoji), 0 for one that joins the character before it
// (a combining accent), 1 for the rest; -1 for a control character, which
// moves the cursor or begins an escape sequence instead of being shown.
int ScreenColumns(wchar_t character);

}  // namespace platform
