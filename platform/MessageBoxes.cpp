/*
 * Writes boxes to standard error and, for a Yes/No question that may be asked, loops over lines
 * from the terminal until one is an answer. Show hands each box that needs no waiting to Answered,
 * which prints it together with the answer taken. Boxes() picks the installed service or the
 * terminal one, and the slot and the question switch are state shared by the whole process.
 */
#include "platform/MessageBoxes.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <string>

#include <memory>
#include <utility>

#include "platform/CodePages.h"
#include "platform/ServiceSlot.h"
#include "platform/Terminal.h"

namespace platform {

namespace {

ServiceSlot<MessageBoxes> slot;
bool interactiveQuestions = false;

const char* IconLabel(BoxIcon icon) {
    switch (icon) {
    case BoxIcon::Error: return "error";
    case BoxIcon::Warning: return "warning";
    case BoxIcon::Information: return "information";
    case BoxIcon::Question: return "question";
    // No icon falls through to the plain label, so such a box starts with "[message]".
    case BoxIcon::None: break;
    }
    return "message";
}

}  // namespace

BoxAnswer TerminalMessageBoxes::Show(const std::wstring& caption, const std::wstring& text, BoxIcon icon,
                                     BoxButtons buttons) {
    if (buttons != BoxButtons::YesNo) return Answered(caption, text, icon, BoxAnswer::Ok, std::string());
    if (!QuestionsCanBeAsked()) return Answered(caption, text, icon, BoxAnswer::No, std::string());
    // Taken before the question is printed, so that a Ctrl-C during the printing already counts,
    // while one from before the question does not cancel it.
    const StopRequestMark asked;
    std::fprintf(stderr, "[%s] %s: %s\n", IconLabel(icon), ShownText(caption).c_str(), ShownText(text).c_str());
    for (;;) {
        std::fprintf(stderr, "[Y/n] ");
        std::fflush(stderr);
        std::string line;
        switch (ReadTerminalLine(line, asked)) {
        case LineRead::Interrupted: std::fputc('\n', stderr); return BoxAnswer::Cancel;
        case LineRead::EndOfInput: std::fputc('\n', stderr); return BoxAnswer::No;
        case LineRead::Line: break;
        }
        std::string answer;
        // Drops white space anywhere in the line and folds case: " Y es" becomes "yes", and a line
        // of blanks counts as empty.
        for (char c : line)
            if (!std::isspace(static_cast<unsigned char>(c)))
                answer.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        if (answer.empty() || answer == "y" || answer == "yes") return BoxAnswer::Yes;
        if (answer == "n" || answer == "no") return BoxAnswer::No;
    }
}

BoxAnswer TerminalMessageBoxes::Answered(const std::wstring& caption, const std::wstring& text, BoxIcon icon,
                                         BoxAnswer answer, const std::string& reason) {
    std::fprintf(stderr, "[%s] %s: %s\n", IconLabel(icon), ShownText(caption).c_str(), ShownText(text).c_str());
    // Only a question gets this second line; with the reason "batch" a No reads "(answered No:
    // batch)".
    if (answer == BoxAnswer::Yes || answer == BoxAnswer::No)
        std::fprintf(stderr, "(answered %s%s%s)\n", answer == BoxAnswer::Yes ? "Yes" : "No", reason.empty() ? "" : ": ",
                     reason.c_str());
    std::fflush(stderr);
    return answer;
}

void SetInteractiveQuestions(bool on) { interactiveQuestions = on; }

// After the end of input every question takes its answer as without a
// terminal: nobody is there to give another.
bool QuestionsCanBeAsked() { return interactiveQuestions && isatty(STDIN_FILENO) && !InputEnded(); }

MessageBoxes& Boxes() {
    static TerminalMessageBoxes terminal;
    return slot.Get(terminal);
}

MessageBoxes* SetMessageBoxes(MessageBoxes* service) { return slot.Install(service); }

// The slot shares ownership, so the boxes live on while installed even if the caller lets go.
MessageBoxes* SetMessageBoxes(std::shared_ptr<MessageBoxes> shared) { return slot.Install(std::move(shared)); }

}  // namespace platform
