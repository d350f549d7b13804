// Message and progress reporting: every part of the toolkit reports errors,
// warnings and notes through a MessageCallback and progress through a
// ProgressCallback instead of talking to the user directly. reportMessage and
// stepProgress are the toolkit's own implementations; they go through the
// host (texts, message box, progress window) and copy every message into the
// log.
#pragma once

#include <cstdint>
#include <string>

// key: a text key of the host's language file, or empty; message: the text
// itself with its own line ends; severity: 0 error (shown at once),
// 1 collected (shown with the next error), kNoteSeverity a note the log
// keeps for the user without anything being reported (no question about
// the log follows), kWarningSeverity a warning (shown at once, in a warning
// box, which leaves the run's outcome as it is), anything else logged only.
// The result is not read by any caller.
using MessageCallback = int (*)(std::string key, std::wstring message, int severity);

// step: value of the current bar (0..100) and the count set against the
// denominator; weight: percent of the whole run of the step's stage, 0 for the
// stage already open; text: optional prefix of the current bar's text;
// useDenominator: count step against denominator instead of 100.
// Returns true to go on, false when the user has asked to cancel.
using ProgressCallback = bool (*)(int step, int weight, const std::wstring* text, bool useDenominator,
                                  int denominator);

constexpr int kNoteSeverity = 3;
constexpr int kWarningSeverity = 4;

int reportMessage(std::string key, std::wstring message, int severity);
bool stepProgress(int step, int weight, const std::wstring* text, bool useDenominator, int denominator);

// The process-wide record that drives the host's two-bar progress window.
struct ProgressState {
    static std::wstring overallText;      // "Overall progress"
    static std::wstring currentText;      // "Current progress"
    static int32_t stageWeight;           // percent of the run of the open stage
    static int32_t completedPercent;      // percent of the run of the closed stages
    static MessageCallback messageCallback;  // reportMessage
    static bool stageOpen;                // a weighted step has opened the stage
    static std::wstring title;            // empty: no bar open

    // Opens the host's progress window; a second call while one is open is
    // reported and changes nothing.
    static void initProgressBar(const std::wstring& title);
    // Puts every field back to its initial value (the window is not touched).
    static void Reset();
};

// The texts of the cancel question, replaced by the host's texts when the
// plugin loads.
struct LocalisationTexts {
    std::wstring continueQuestion;
    std::wstring cancelQuestion = L"Are you sure you want to cancel?";
    std::wstring cancelCaption = L"Cancel";
};

// The single process-wide record.
extern LocalisationTexts localisationTexts;

// 0 normal; 1 errors are not shown in a box (the cancel question still is);
// 2 cancelled: no further question, every reading step stops.
extern int quietLevel;
// Set by every reportMessage but a note.
extern bool messagesReported;
// Set by every note: the log holds something for the user to read.
extern bool notesLogged;
// Severity-1 messages waiting for the next error.
extern std::wstring collectedMessages;

// The cancel question: a system Yes/No box (question icon) with the record's
// cancel question and caption. True when the user answers Yes (stop), false
// for No (go on). With a null record nothing is asked and the answer is false.
// It does not look at quietLevel: callers that must not ask while cancelled
// test that themselves.
bool AskCancelQuestion(const LocalisationTexts* texts);
