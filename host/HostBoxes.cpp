#include "host/HostBoxes.h"

#include <csignal>

#include "host/Viewer.h"
#include "platform/Terminal.h"

namespace tarnwick {

namespace {

using platform::BoxAnswer;

// The question the toolkit asks when the bar answers "cancel": the host's
// own text, which the plugin hands the toolkit when it loads.
bool IsCancelQuestion(const std::wstring& text) {
    const wchar_t* question = TheViewer().Text("progress_bar_cancel_message");
    return text == (question ? question : L"Are you sure you want to cancel?");
}

}  // namespace

BoxAnswer HostBoxes::Forward(const std::wstring& caption, const std::wstring& text, platform::BoxIcon icon,
                             platform::BoxButtons buttons) {
    if (inner) return inner->Show(caption, text, icon, buttons);
    TheViewer().EndProgressLine();
    return terminal.Show(caption, text, icon, buttons);
}

BoxAnswer HostBoxes::Show(const std::wstring& caption, const std::wstring& text, platform::BoxIcon icon,
                          platform::BoxButtons buttons) {
    if (icon == platform::BoxIcon::Error) {
        ++errors;
        lastError = text;
    }
    if (buttons != platform::BoxButtons::YesNo) return Forward(caption, text, icon, buttons);

    Viewer& viewer = TheViewer();
    const bool cancelQuestion = IsCancelQuestion(text);
    if (cancelQuestion && platform::InterruptCount() > viewer.interruptsTaken) {
        // A Ctrl-C no progress update has taken yet (one that broke off
        // another question) is the request this question answers; once
        // answered, no later update asks it again.
        viewer.interruptsTaken = platform::InterruptCount();
        viewer.stopRequested = true;
    }
    const bool terminating = platform::TerminationRequested();
    bool onRequest = cancelQuestion && viewer.stopRequested;
    BoxAnswer answer;
    if (terminating || (onRequest && !platform::QuestionsCanBeAsked())) {
        // Nobody is asked: a termination ends the run whatever anyone would
        // answer, and a Ctrl-C with no terminal to ask on is the answer.
        onRequest = cancelQuestion;
        answer = cancelQuestion ? BoxAnswer::Yes : BoxAnswer::No;
        const char* reason = terminating ? TerminationWords(platform::TerminationSignal()) : "interrupted";
        if (inner) {
            inner->Show(caption, text, icon, buttons);
        } else {
            viewer.EndProgressLine();
            terminal.Answered(caption, text, icon, answer, reason);
        }
    } else {
        answer = Forward(caption, text, icon, buttons);
        if (answer == BoxAnswer::Cancel) {
            // A stop request broke off the wait: it confirms a cancel and
            // declines anything else.
            onRequest = cancelQuestion;
            answer = cancelQuestion ? BoxAnswer::Yes : BoxAnswer::No;
        }
    }
    if (cancelQuestion) {
        if (onRequest && answer == BoxAnswer::Yes) viewer.cancelledOnRequest = true;
        viewer.stopRequested = false;
    }
    return answer;
}

}  // namespace tarnwick
