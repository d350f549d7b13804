// The options record: the user's choices for merging (the GlobalId answer,
// remembering it, lenient enumerations) and the logic of the window that
// edits it. The window itself is shown by the installed front end of the
// user-interface layer; the record follows the presses on its controls.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "plugin/ui/UserInterface.h"

// The lines of "config.txt", in the order the file keeps them.
enum ConfigLine {
    kGuidLine,
    kRememberLine,
    kIgnoreUnitsLine,
    kEnumErrorsLine,
    kWindowXLine,
    kWindowYLine,
    kDeleteOpeningsLine,
    kConfigLines
};

struct ControlRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

class OptionsWindow {
public:
    OptionsWindow(std::wstring title, std::wstring groupText, std::wstring generateText, std::wstring skipText,
                  std::wstring rememberText, std::wstring enumText, std::wstring okText);

    // The options proper, in the order "config.txt" keeps them.
    bool generateNewGuid = true;
    bool rememberChoice = false;
    bool ignoreUnits = false;
    bool ignoreEnumErrors = false;
    int32_t windowX = 0;
    int32_t windowY = 0;

    // Lines of "config.txt" written back as they stand there: the ones that
    // could not be read, and line 3, which no run sets. A damaged line is
    // nobody's choice: it is written back unchanged until this run sets its
    // value, and a damaged GlobalId answer is never used as a remembered one.
    std::array<std::optional<std::string>, kConfigLines> unreadLines;
    // What the file holds after its last known line, written back unchanged.
    std::string linesAfterTheLast;
    bool guidAnswerKnown() const { return !unreadLines[kGuidLine]; }

    // True while a window is open.
    bool window = false;
    // Set when an opening could not be shown to anybody (no terminal), so
    // that the question stayed unanswered; the merge driver ends the run.
    bool questionRefused = false;

    std::wstring title, groupText, generateText, skipText, rememberText, enumText, okText;
    int32_t width = 0, height = 0;
    bool enumOptionShown = true;
    ControlRect groupRect, generateRect, skipRect, enumRect, rememberRect, okRect;

    // Size, position and layout of an opening.
    void create(bool hideEnumOption);
    // A press on one of the window's controls.
    void press(ui::OptionsControl control);
    ui::OptionsView view() const;
};

// The process-wide record; null until the plugin has loaded.
extern OptionsWindow* options;

// Shows the window modally; the answer is the GlobalId choice when it closes
// (how it closed goes to outcome). An opening while a window is open answers
// the current choice at once.
bool showOptionsWindow(bool hideEnumOption, ui::OptionsOutcome* outcome = nullptr);
// The GlobalId question of a merge: the answer given for the run (see
// ui::OptionsFrontEnd::GivenGlobalIdAnswer) or the remembered choice without
// asking, or the window without its enumeration check box. 1 means a new
// GlobalId, 0 keep; -1 the user stopped the merge at the question.
int askGuidDuplication(int fromMerge);
// Whether the GlobalId question is answered new already, for this run or
// as remembered, so that askGuidDuplication will not ask it.
bool newGlobalIdsAnsweredBeforehand();
