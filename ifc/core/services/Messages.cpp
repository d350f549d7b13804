#include "ifc/core/services/Messages.h"

#include <stdexcept>

#include "ifc/core/services/HostApi.h"
#include "ifc/core/services/Log.h"
#include "ifc/core/services/Utilities.h"
#include "platform/MessageBoxes.h"

std::wstring ProgressState::overallText = L"Overall progress";
std::wstring ProgressState::currentText = L"Current progress";
int32_t ProgressState::stageWeight = 0;
int32_t ProgressState::completedPercent = 0;
MessageCallback ProgressState::messageCallback = reportMessage;
bool ProgressState::stageOpen = false;
std::wstring ProgressState::title;

LocalisationTexts localisationTexts;
int quietLevel = 0;
bool messagesReported = false;
bool notesLogged = false;
std::wstring collectedMessages;

int reportMessage(std::string key, std::wstring message, int severity) {
    (severity == kNoteSeverity ? notesLogged : messagesReported) = true;

    std::wstring composed;
    if (!key.empty()) {
        composed = HostText(key.c_str());
        composed += L' ';
    }
    composed += message;

    Log::Instance()->WriteMessage(composed);

    // Messages collected for one box stand on lines of their own.
    if (!collectedMessages.empty() && collectedMessages.back() != L'\n') collectedMessages += L'\n';
    if (severity == 0) {
        collectedMessages += composed;
        std::wstring boxText = collectedMessages;
        // Only a log that exists is named: a run that could not make one
        // (or has none yet) points nowhere.
        const std::wstring logPath = Log::Instance()->GetPath();
        if (!logPath.empty()) {
            boxText += L'\n';
            boxText += HostText("merge_combine_log");
            boxText += L' ';
            boxText += ShownPath(logPath);
            Log::Instance()->named = true;
        }
        collectedMessages.clear();
        if (quietLevel != 1) HostMessageBox(HostText("error_caption"), boxText, HostBoxErrorIcon);
    } else if (severity == 1) {
        collectedMessages += composed;
    } else if (severity == kWarningSeverity && quietLevel != 1) {
        // One message, one line: the line end it was given is the box's.
        std::wstring boxText = composed;
        while (!boxText.empty() && boxText.back() == L'\n') boxText.pop_back();
        HostMessageBox(HostText("warning_caption"), boxText, HostBoxWarningIcon);
    }
    return 0;
}

bool stepProgress(int step, int weight, const std::wstring* text, bool useDenominator, int denominator) {
    if (ProgressState::title.empty()) {
        // The callers would go on as if a bar were open; answering "cancel"
        // lets every one of them stop through its usual cancel path.
        reportMessage(std::string(), L"No progress bar initialized", 0);
        return false;
    }

    if (weight > 0 && !ProgressState::stageOpen) {
        ProgressState::completedPercent += ProgressState::stageWeight;
        ProgressState::stageWeight = weight;
        ProgressState::stageOpen = true;
    }
    const int32_t completed = ProgressState::completedPercent;
    const int32_t stage = ProgressState::stageWeight;

    int32_t share;
    if (useDenominator && weight > 0) {
        share = denominator > 0 ? static_cast<int32_t>(static_cast<int64_t>(weight) * step / denominator) : weight;
        if (share >= weight) {
            ProgressState::completedPercent = completed + stage;
            ProgressState::stageWeight = weight;
        }
    } else {
        share = static_cast<int32_t>(static_cast<int64_t>(step) * stage / 100);
    }

    const int overall = share < 0 ? completed : completed + share;

    std::wstring currentBar;
    if (text) {
        currentBar = *text;
        currentBar += L' ';
    }
    currentBar += ProgressState::currentText;

    return HostUpdateProgressBar(overall, ProgressState::overallText, step, currentBar);
}

void ProgressState::initProgressBar(const std::wstring& newTitle) {
    if (title.empty()) {
        title = newTitle;
        HostShowProgressBar(true, title);
        return;
    }
    if (messageCallback) messageCallback(std::string(), L"Progress bar alredy initialized", 0);
}

void ProgressState::Reset() {
    overallText = L"Overall progress";
    currentText = L"Current progress";
    stageWeight = 0;
    completedPercent = 0;
    messageCallback = reportMessage;
    stageOpen = false;
    title.clear();
}

bool AskCancelQuestion(const LocalisationTexts* texts) {
    if (!texts) return false;
    const bool cancel = platform::Boxes().Show(texts->cancelCaption, texts->cancelQuestion, platform::BoxIcon::Question,
                                               platform::BoxButtons::YesNo) == platform::BoxAnswer::Yes;
    // A Yes stops the whole merge, whichever step asked: the steps after it
    // see the stop and end quietly, neither asking again nor reporting the
    // stop as an error of their own.
    if (cancel) quietLevel = 2;
    return cancel;
}
