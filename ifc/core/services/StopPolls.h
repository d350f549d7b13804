// How the steps of a run (reading aside: the unit check, the deletion, each
// pass of a merge, the write) ask whether the user stopped it: one record
// per model, which the passes of the store and the writer reach through the
// container they walk. Every loop over objects, instances or relationships
// asks Asked() in its body; once in an interval of asks it polls the
// progress answer, with the bar where the step last put it, and a false
// answer asks the cancel question. A stop, once answered, holds until the
// next step begins, so that a pass that cannot return false ends its loop
// and its step returns at its next check.
#pragma once

#include <atomic>
#include <string>

#include "ifc/core/services/Messages.h"

class StopPolls {
public:
    static constexpr int kDefaultInterval = 4096;

    // How many asks go between two polls (1 polls at every ask, as a test
    // that stops a step at each of its polls does).
    void SetInterval(int asks) {
        interval = asks > 0 ? asks : 1;
        untilDue = interval;
    }

    // A step begins: its progress answer and the texts of the cancel
    // question (null: nothing is asked, and nothing stops). A step that
    // begins inside another (a pass of the deletion a merge calls) polls as
    // the outer one does; each Begin has its End.
    void Begin(ProgressCallback progress, const LocalisationTexts* texts);
    void End();
    bool Running() const { return depth > 0; }

    // Where the bar stands, which the polls show: `step` of 100 and the
    // bar's text prefix (both read at each poll; null: 0 and none).
    void ShowAt(const int* step, const std::wstring* text) {
        barStep = step;
        barText = text;
    }
    // Where the bar is shown now: a step begun inside another gives the
    // outer one's back as it ends (its own may be gone by then).
    struct Bar {
        const int* step;
        const std::wstring* text;
    };
    Bar Shown() const { return {barStep, barText}; }
    void ShowAt(Bar bar) { ShowAt(bar.step, bar.text); }
    // Shows the bar at a step's own counter while it lives, then gives back
    // the bar shown before: a poll after the step (a cleanup's) never reads
    // a counter gone with the step's frame.
    class BarShown {
    public:
        BarShown(StopPolls* polls, const int* step, const std::wstring* text)
            : polls(polls), before(polls ? polls->Shown() : Bar{nullptr, nullptr}) {
            if (polls) polls->ShowAt(step, text);
        }
        ~BarShown() {
            if (polls) polls->ShowAt(before);
        }
        BarShown(const BarShown&) = delete;
        BarShown& operator=(const BarShown&) = delete;

    private:
        StopPolls* polls;
        Bar before;
    };

    // Counts an ask; polls once in the interval. True once stopped: a stop
    // makes every ask after it due. Asked in every loop of every pass, it
    // only counts down between polls.
    bool Asked() {
        if (--untilDue > 0) return false;
        return Poll();
    }
    // Counts the work of one ask that costs as much as `asks` of them (a
    // fresh GlobalId drawn from the system's random bytes, and said in the
    // log): the next ask polls that much sooner, so that a loop whose every
    // turn is such work heeds a stop about as soon as a loop of cheap turns.
    void Spent(int asks) {
        untilDue = untilDue > asks ? untilDue - asks : 1;
    }
    // Polls now (between passes, or where a step has nothing to count),
    // and counts down anew; true where stopped.
    bool Poll();
    // The answer a step's own progress call got: false asks the cancel
    // question, and a Yes stops the step. True when stopped.
    bool Answer(bool goOn);
    // Read by the threads of a pass shared out, which leave the polls to
    // the calling thread.
    bool Stopped() const { return stopped.load(std::memory_order_relaxed); }

    // The pass that asks, named where it begins (for the test that sees
    // each pass poll); empty outside a named pass.
    class Pass {
    public:
        Pass(StopPolls* polls, const char* name) : polls(polls), outer(polls ? polls->pass : nullptr) {
            if (polls) polls->pass = name;
        }
        ~Pass() {
            if (polls) polls->pass = outer;
        }
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;

    private:
        StopPolls* polls;
        const char* outer;
    };
    const char* PassName() const { return pass ? pass : ""; }

private:
    ProgressCallback progress = nullptr;
    const LocalisationTexts* texts = nullptr;
    const int* barStep = nullptr;
    const std::wstring* barText = nullptr;
    int interval = kDefaultInterval;
    int untilDue = kDefaultInterval;
    int depth = 0;
    std::atomic<bool> stopped{false};
    const char* pass = nullptr;
};
