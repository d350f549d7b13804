// System message boxes: the error box and the Yes/No questions that the
// toolkit shows without an owner window. The Linux implementation writes to
// the terminal; tests install a scripted double.
#pragma once

#include <string>
#include <deque>
#include <memory>
#include <vector>

namespace platform {

enum class BoxIcon { None, Error, Warning, Information, Question };
enum class BoxButtons { Ok, OkCancel, YesNo };
enum class BoxAnswer { Ok, Cancel, Yes, No };

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    virtual BoxAnswer Show(const std::wstring& caption, const std::wstring& text, BoxIcon icon,
                           BoxButtons buttons) = 0;
};

// The terminal implementation. Every box is written to the standard error
// stream; an OK or OK/Cancel box answers OK. A Yes/No question is read from
// the terminal only when the program has turned on interactive questions and
// standard input is a terminal: "y" or "yes" means Yes, "n" or "no" No, and
// an empty line takes Yes, the default button of the system's Yes/No box;
// anything else is asked again. A stop request (Ctrl-C, SIGTERM) that breaks
// off the wait answers Cancel, the box dismissed, which a caller asking for
// Yes reads as No. Otherwise the question is answered No without waiting
// (and says so): every question the toolkit asks is worded so that No lets
// the work go on, and a library (or a test run from a terminal) must never
// sit waiting for an answer nobody was asked for.
class TerminalMessageBoxes : public MessageBoxes {
public:
    BoxAnswer Show(const std::wstring& caption, const std::wstring& text, BoxIcon icon,
                   BoxButtons buttons) override;
    // Writes a question with the answer it takes unasked, and why (empty:
    // no reason given); returns that answer.
    BoxAnswer Answered(const std::wstring& caption, const std::wstring& text, BoxIcon icon, BoxAnswer answer,
                       const std::string& reason);
};

// Lets the terminal implementation (and the console front end of the
// options window) read answers from standard input when it is a terminal;
// off until a command-line program that has a user at its terminal turns it on.
void SetInteractiveQuestions(bool on);
// Interactive questions are on and standard input is a terminal.
bool QuestionsCanBeAsked();

// The boxes in use: the installed one, else the terminal implementation.
MessageBoxes& Boxes();
// Installs boxes (null restores the terminal implementation); returns the
// previously installed one (null when it was the terminal implementation).
MessageBoxes* SetMessageBoxes(std::shared_ptr<MessageBoxes> shared);
MessageBoxes* SetMessageBoxes(MessageBoxes* boxes);

}  // namespace platform
