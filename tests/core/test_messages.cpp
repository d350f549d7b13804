/*
 * Checks how messages and progress steps reach the host program, by putting recording functions
 * into the host's function table. The fixture fills hostApi with fakes that write each call into
 * one FakeHost, and the tests then compare the recorded boxes, bar openings and updates with what
 * reportMessage and stepProgress should have sent. The code under test keeps process-wide state
 * (quiet level, collected messages, progress figures, log path), so the fixture restores that
 * state around each test. Within a test the order of calls matters, since one call's leftovers
 * shape the next.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ifc/core/services/HostApi.h"
#include "ifc/core/services/Log.h"
#include "ifc/core/services/Messages.h"
#include "tests/support/TestDoubles.h"

namespace {

// A host that records every call and answers from scripted values.
struct FakeHost {
    // The texts are held as std::wstring copies, so a record stays readable after the caller's
    // buffers are gone.
    struct Box {
        HostHandle handle;
        std::wstring caption;
        std::wstring text;
        int flags;
    };
    struct Show {
        bool show;
        int mode;
        std::wstring title;
    };
    struct Update {
        int overall;
        std::wstring overallText;
        int current;
        std::wstring currentText;
    };
    std::map<std::string, std::wstring> texts;
    std::vector<Box> boxes;
    std::vector<Show> shows;
    std::vector<Update> updates;
    bool goOn = true;
};

// The host table takes plain function pointers, which carry no object, so the fakes find their
// record through this pointer. They use it unchecked: it must be set before a fake can be called,
// and TearDown takes the fakes out of the table before clearing it.
FakeHost* host = nullptr;

// An unknown key answers null, which lets a test leave a text out. The pointer returned belongs to
// the map's entry and holds only until that entry is changed or removed.
const wchar_t* FakeGetText(HostHandle, const char* key) {
    auto it = host->texts.find(key);
    return it == host->texts.end() ? nullptr : it->second.c_str();
}
int FakeMessageBox(HostHandle handle, const wchar_t* caption, const wchar_t* text, int flags) {
    host->boxes.push_back({handle, caption, text, flags});
    return 1;
}
int FakeShowProgressBar(HostHandle, bool show, int mode, const wchar_t* title) {
    host->shows.push_back({show, mode, title});
    return 1;
}
// The return value is the host's "go on": a test sets goOn to false to play a user who cancels.
bool FakeUpdateProgressBar(HostHandle, int overall, const wchar_t* overallText, int current,
                           const wchar_t* currentText) {
    host->updates.push_back({overall, overallText, current, currentText});
    return host->goOn;
}

class Reporting : public testing::Test {
protected:
    void SetUp() override {
        host = &fake;
        // There is no "warning_caption" here; the test that checks a warning's caption adds it.
        fake.texts = {{"error_caption", L"Error!"},
                      {"merge_combine_log", L"See the log:"},
                      {"could_not_open_file", L"Could not open file"}};
        hostApi.get_text = FakeGetText;
        hostApi.message_box = FakeMessageBox;
        hostApi.show_progress_bar = FakeShowProgressBar;
        hostApi.update_progress_bar = FakeUpdateProgressBar;
        reportingHostHandle = 0x1234;
        ProgressState::Reset();
        quietLevel = 0;
        messagesReported = false;
        collectedMessages.clear();
        Log::Instance()->CloseStream();
        // Only the path is set and no stream is opened here; the path is what error boxes name in
        // their last line.
        Log::Instance()->path = L"/models/House_IFC_LOG.txt";
    }
    void TearDown() override {
        ResetHostApi();
        ProgressState::Reset();
        quietLevel = 0;
        messagesReported = false;
        collectedMessages.clear();
        Log::Instance()->path.clear();
        host = nullptr;
    }
    // Steps are refused while no bar is open, so the step tests call this first. The opening call
    // is dropped from the record.
    void OpenBar() {
        ProgressState::initProgressBar(L"Merge");
        fake.shows.clear();
    }
    FakeHost fake;
};

}  // namespace

// An empty path drops the whole last line, although the text for "merge_combine_log" is available.
TEST_F(Reporting, WithoutALogFileNoLogIsNamed) {
    Log::Instance()->path.clear();
    reportMessage(std::string(), L"Plain", 0);
    ASSERT_EQ(fake.boxes.size(), 1u);
    EXPECT_EQ(fake.boxes[0].text, L"Plain");
}

TEST_F(Reporting, ErrorsAreShownWithTheKeyTextAndTheLogPath) {
    reportMessage("could_not_open_file", L"/x/a.ifc", 0);
    ASSERT_EQ(fake.boxes.size(), 1u);
    EXPECT_EQ(fake.boxes[0].handle, 0x1234u);
    EXPECT_EQ(fake.boxes[0].caption, L"Error!");
    EXPECT_EQ(fake.boxes[0].text, L"Could not open file /x/a.ifc\nSee the log: /models/House_IFC_LOG.txt");
    EXPECT_EQ(fake.boxes[0].flags, 16);
    EXPECT_TRUE(messagesReported);

    // An empty key adds no leading blank.
    reportMessage("", L"Plain", 0);
    EXPECT_EQ(fake.boxes[1].text, L"Plain\nSee the log: /models/House_IFC_LOG.txt");
}

// Severity 1 stores a message and severity 0 shows the stored ones before its own, then empties
// the store. "second." brings its own line end and gets no further one, so no blank line appears.
TEST_F(Reporting, CollectedMessagesJoinTheNextErrorOnlyEachOnItsOwnLine) {
    reportMessage("", L"first.", 1);
    reportMessage("", L"second.\n", 1);
    EXPECT_TRUE(fake.boxes.empty());
    reportMessage("", L"error.", 0);
    reportMessage("", L"later.", 0);
    ASSERT_EQ(fake.boxes.size(), 2u);
    EXPECT_EQ(fake.boxes[0].text, L"first.\nsecond.\nerror.\nSee the log: /models/House_IFC_LOG.txt");
    EXPECT_EQ(fake.boxes[1].text, L"later.\nSee the log: /models/House_IFC_LOG.txt");
    EXPECT_TRUE(collectedMessages.empty());
}

// A warning is shown at once, on one line and in a warning box, whatever
// waits for the next error; it is not shown again with that error.
TEST_F(Reporting, WarningsAreShownAtOnceInAWarningBox) {
    fake.texts["warning_caption"] = L"Warning!";
    reportMessage("", L"kept.", 1);
    reportMessage("", L"The file \"a.ifc\" holds an ANCHOR section (line 7).\n", kWarningSeverity);
    ASSERT_EQ(fake.boxes.size(), 1u);
    EXPECT_EQ(fake.boxes[0].caption, L"Warning!");
    EXPECT_EQ(fake.boxes[0].text, L"The file \"a.ifc\" holds an ANCHOR section (line 7).");
    EXPECT_EQ(fake.boxes[0].flags, HostBoxWarningIcon);
    EXPECT_TRUE(messagesReported);
    reportMessage("", L"error.", 0);
    ASSERT_EQ(fake.boxes.size(), 2u);
    EXPECT_EQ(fake.boxes[1].text, L"kept.\nerror.\nSee the log: /models/House_IFC_LOG.txt");
    // Quiet, as errors are.
    quietLevel = 1;
    reportMessage("", L"unseen.", kWarningSeverity);
    EXPECT_EQ(fake.boxes.size(), 2u);
}

// Level 2 shows the box again, so only the value 1 hides it here, not every level above 0.
// Clearing at level 1 keeps messages gathered in quiet from surfacing with a later error.
TEST_F(Reporting, QuietLevelOneHidesErrorBoxesButStillClearsTheCollection) {
    const struct {
        int level;
        bool shown;
    } cases[] = {{0, true}, {1, false}, {2, true}};
    for (const auto& c : cases) {
        fake.boxes.clear();
        quietLevel = c.level;
        reportMessage("", L"kept.", 1);
        reportMessage("", L"error.", 0);
        EXPECT_EQ(fake.boxes.size(), c.shown ? 1u : 0u) << "level " << c.level;
        EXPECT_TRUE(collectedMessages.empty());
    }
}

TEST_F(Reporting, OtherSeveritiesAreOnlyLoggedButCount) {
    for (int severity : {2, 5, -1}) {
        // Cleared for each severity, so that each must set the flag itself.
        messagesReported = false;
        reportMessage("", L"note", severity);
        EXPECT_TRUE(messagesReported);
    }
    EXPECT_TRUE(fake.boxes.empty());
    EXPECT_TRUE(collectedMessages.empty());
    // A note is logged for the user without counting as reported: nobody
    // is asked about the log for it.
    messagesReported = notesLogged = false;
    reportMessage("", L"note", kNoteSeverity);
    EXPECT_FALSE(messagesReported);
    EXPECT_TRUE(notesLogged);
    EXPECT_TRUE(fake.boxes.empty());
    // SetUp and TearDown leave this flag alone, so it is cleared here for the tests that follow.
    notesLogged = false;
}

TEST_F(Reporting, MissingHostFunctionsAreSkipped) {
    ResetHostApi();
    reportMessage("error_caption", L"text", 0);  // no text, no box, no crash
    EXPECT_TRUE(fake.boxes.empty());
    EXPECT_TRUE(messagesReported);
    // The title is kept even though no bar can be shown, so the step below is not refused for want
    // of initialisation.
    ProgressState::initProgressBar(L"Merge");
    EXPECT_EQ(ProgressState::title, L"Merge");
    // Without update_progress_bar every step answers "cancel".
    EXPECT_FALSE(stepProgress(10, 0, nullptr, false, 100));
}

TEST_F(Reporting, ProgressBarOpensOnce) {
    ProgressState::initProgressBar(L"Merge");
    ASSERT_EQ(fake.shows.size(), 1u);
    EXPECT_TRUE(fake.shows[0].show);
    EXPECT_EQ(fake.shows[0].mode, 1);
    EXPECT_EQ(fake.shows[0].title, L"Merge");

    ProgressState::initProgressBar(L"Other");
    EXPECT_EQ(fake.shows.size(), 1u);
    EXPECT_EQ(ProgressState::title, L"Merge");
    ASSERT_EQ(fake.boxes.size(), 1u);
    // rfind from position 0 compares the beginning alone, since the log line follows the message.
    EXPECT_EQ(fake.boxes[0].text.rfind(L"Progress bar alredy initialized\n", 0), 0u);
}

TEST_F(Reporting, StepWithoutABarIsReportedAndAnswersCancel) {
    EXPECT_FALSE(stepProgress(10, 0, nullptr, false, 100));
    EXPECT_TRUE(fake.updates.empty());
    ASSERT_EQ(fake.boxes.size(), 1u);
    EXPECT_EQ(fake.boxes[0].text.rfind(L"No progress bar initialized\n", 0), 0u);
}

TEST_F(Reporting, WeightedStepOpensAStageAndClosesThePreviousOne) {
    OpenBar();
    ProgressState::completedPercent = 20;
    ProgressState::stageWeight = 10;
    ProgressState::stageOpen = false;

    // The closed stage's weight joins the completed share, 20 + 10 = 30, and the new weight
    // becomes 30. The step then adds its part of that weight: 30 + 50 * 30 / 100 = 45.
    EXPECT_TRUE(stepProgress(50, 30, nullptr, false, 100));
    EXPECT_EQ(ProgressState::completedPercent, 30);
    EXPECT_EQ(ProgressState::stageWeight, 30);
    EXPECT_TRUE(ProgressState::stageOpen);
    ASSERT_EQ(fake.updates.size(), 1u);
    EXPECT_EQ(fake.updates[0].overall, 30 + 15);
    EXPECT_EQ(fake.updates[0].current, 50);
    EXPECT_EQ(fake.updates[0].overallText, L"Overall progress");
    EXPECT_EQ(fake.updates[0].currentText, L"Current progress");

    // A further weighted step stays in the open stage.
    stepProgress(100, 30, nullptr, false, 100);
    EXPECT_EQ(ProgressState::completedPercent, 30);
    EXPECT_EQ(fake.updates[1].overall, 60);

    // A negative step shows the completed share alone.
    stepProgress(-20, 0, nullptr, false, 100);
    EXPECT_EQ(fake.updates[2].overall, 30);
    EXPECT_EQ(fake.updates[2].current, -20);
}

TEST_F(Reporting, DenominatorStepThatReachesTheWeightClosesThePart) {
    OpenBar();
    ProgressState::completedPercent = 40;
    ProgressState::stageWeight = 5;
    ProgressState::stageOpen = true;

    // With the flag true the last argument divides the step: 10 * 5 / 20 = 2.5, cut to 2, so the
    // overall bar shows 40 + 2 = 42 and the completed share stays at 40.
    stepProgress(10, 5, nullptr, true, 20);  // half way: h = 2
    EXPECT_EQ(fake.updates[0].overall, 42);
    EXPECT_EQ(ProgressState::completedPercent, 40);

    stepProgress(20, 5, nullptr, true, 20);  // h = 5 reaches the weight
    EXPECT_EQ(fake.updates[1].overall, 45);
    EXPECT_EQ(fake.updates[1].current, 20);
    EXPECT_EQ(ProgressState::completedPercent, 45);
    EXPECT_EQ(ProgressState::stageWeight, 5);

    // The next part of equal weight starts from the new completed share.
    stepProgress(10, 5, nullptr, true, 20);
    // 45 + 2: the part closed by the step before counts in full.
    EXPECT_EQ(fake.updates[2].overall, 47);
}

TEST_F(Reporting, StageTextPrefixesTheCurrentBarAndTheHostAnswerIsReturned) {
    OpenBar();
    ProgressState::currentText = L"reading: a.ifc";
    const std::wstring prefix = L"1/3";
    // The prefix belongs to this call alone: ProgressState::currentText is not changed by it, as
    // the next step without a prefix shows.
    stepProgress(5, 0, &prefix, false, 100);
    stepProgress(6, 0, nullptr, false, 100);
    EXPECT_EQ(fake.updates[0].currentText, L"1/3 reading: a.ifc");
    EXPECT_EQ(fake.updates[1].currentText, L"reading: a.ifc");

    fake.goOn = false;
    EXPECT_FALSE(stepProgress(7, 0, nullptr, false, 100));
}

TEST_F(Reporting, CancelQuestionUsesTheLocalisationTexts) {
    platform::ScriptedMessageBoxes boxes;
    boxes.answers = {platform::BoxAnswer::Yes, platform::BoxAnswer::No};
    // The cancel question goes through the platform's boxes, not hostApi.message_box. Declared
    // after boxes, the install is destroyed first and never outlives what it points to.
    platform::ScopedInstall install(&boxes);

    EXPECT_EQ(localisationTexts.cancelQuestion, L"Are you sure you want to cancel?");
    EXPECT_EQ(localisationTexts.cancelCaption, L"Cancel");
    EXPECT_TRUE(localisationTexts.continueQuestion.empty());

    EXPECT_TRUE(AskCancelQuestion(&localisationTexts));
    EXPECT_FALSE(AskCancelQuestion(&localisationTexts));
    EXPECT_FALSE(AskCancelQuestion(nullptr));  // no record: nothing is asked
    // Three calls but two boxes: the null record used up no question.
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[0].caption, L"Cancel");
    EXPECT_EQ(boxes.shown[0].text, L"Are you sure you want to cancel?");
    EXPECT_EQ(boxes.shown[0].icon, platform::BoxIcon::Question);
    EXPECT_EQ(boxes.shown[0].buttons, platform::BoxButtons::YesNo);
}
