#include "ifc/core/services/StopPolls.h"

void StopPolls::Begin(ProgressCallback answer, const LocalisationTexts* questionTexts) {
    if (depth++ > 0) return;
    progress = answer;
    texts = questionTexts;
    barStep = nullptr;
    barText = nullptr;
    untilDue = interval;
    stopped.store(false, std::memory_order_relaxed);
}

void StopPolls::End() {
    if (depth == 0 || --depth > 0) return;
    progress = nullptr;
    texts = nullptr;
    barStep = nullptr;
    barText = nullptr;
}

bool StopPolls::Poll() {
    if (Stopped()) {
        untilDue = 1;
        return true;
    }
    untilDue = interval;
    if (!progress) return false;
    // The bar where the step left it; only the answer is new.
    return Answer(progress(barStep ? *barStep : 0, 0, barText, false, 100));
}

bool StopPolls::Answer(bool goOn) {
    if (Stopped()) {
        untilDue = 1;
        return true;
    }
    if (goOn || !texts) return false;
    // A run already stopped (an earlier step's Yes) asks nothing again.
    const bool stop = quietLevel == 2 || AskCancelQuestion(texts);
    if (stop) {
        stopped.store(true, std::memory_order_relaxed);
        untilDue = 1;
    }
    return stop;
}
