#include "plugin/OptionsWindow.h"

#include <utility>

#include "ifc/core/services/Messages.h"

OptionsWindow* options = nullptr;

OptionsWindow::OptionsWindow(std::wstring title_, std::wstring groupText_, std::wstring generateText_,
                             std::wstring skipText_, std::wstring rememberText_, std::wstring enumText_,
                             std::wstring okText_)
    : title(std::move(title_)),
      groupText(std::move(groupText_)),
      generateText(std::move(generateText_)),
      skipText(std::move(skipText_)),
      rememberText(std::move(rememberText_)),
      enumText(std::move(enumText_)),
      okText(std::move(okText_)) {}

void OptionsWindow::create(bool hideEnumOption) {
    width = 600;
    height = hideEnumOption ? 200 : 260;
    enumOptionShown = !hideEnumOption;

    // Always centred on the desktop; the stored position is not used to
    // place the window. Nobody chose that position in it: a damaged
    // position line is still written back as it stands.
    windowX = 100;
    windowY = 100;
    int desktopWidth = 0, desktopHeight = 0;
    if (ui::OptionsUi().DesktopSize(desktopWidth, desktopHeight)) {
        windowX = desktopWidth / 2 - width / 2;
        windowY = desktopHeight / 2 - height / 2;
    }

    const int32_t w = width, h = height;
    groupRect = {20, 20, w - 80, 90};
    generateRect = {40, 50, w - 120, 20};
    skipRect = {40, 80, w - 120, 20};
    enumRect = {20, 120, w - 120, 20};
    rememberRect = {20, 150, w - 120, 20};
    okRect = {w - 120, h - 80, 80, 30};
}

void OptionsWindow::press(ui::OptionsControl control) {
    switch (control) {
    case ui::OptionsControl::GenerateRadio:
    case ui::OptionsControl::SkipRadio:
        generateNewGuid = control == ui::OptionsControl::GenerateRadio;
        unreadLines[kGuidLine].reset();
        break;
    case ui::OptionsControl::RememberCheck:
        rememberChoice = !rememberChoice;
        unreadLines[kRememberLine].reset();
        break;
    case ui::OptionsControl::EnumErrorsCheck:
        // A hidden check box cannot be pressed.
        if (!enumOptionShown) break;
        ignoreEnumErrors = !ignoreEnumErrors;
        unreadLines[kEnumErrorsLine].reset();
        break;
    case ui::OptionsControl::Ok:
        // OK confirms every choice the window shows.
        unreadLines[kGuidLine].reset();
        unreadLines[kRememberLine].reset();
        if (enumOptionShown) unreadLines[kEnumErrorsLine].reset();
        window = false;
        break;
    case ui::OptionsControl::Close: window = false; break;
    }
}

ui::OptionsView OptionsWindow::view() const {
    ui::OptionsView v;
    v.title = title;
    v.groupText = groupText;
    v.generateText = generateText;
    v.skipText = skipText;
    v.rememberText = rememberText;
    v.enumText = enumText;
    v.okText = okText;
    v.generateNewGuid = generateNewGuid;
    v.rememberChoice = rememberChoice;
    v.ignoreEnumErrors = ignoreEnumErrors;
    v.enumOptionShown = enumOptionShown;
    v.x = windowX;
    v.y = windowY;
    v.width = width;
    v.height = height;
    return v;
}

bool showOptionsWindow(bool hideEnumOption, ui::OptionsOutcome* outcome) {
    if (outcome) *outcome = ui::OptionsOutcome::Closed;
    if (!options) return true;
    OptionsWindow& record = *options;
    if (record.window) return record.generateNewGuid;

    record.create(hideEnumOption);
    record.window = true;
    const ui::OptionsOutcome closed = ui::OptionsUi().Run(
        record.view(), [&record](ui::OptionsControl control) { record.press(control); },
        [&record]() { return record.view(); });
    record.window = false;
    if (closed == ui::OptionsOutcome::Refused) record.questionRefused = true;
    if (outcome) *outcome = closed;
    return record.generateNewGuid;
}

bool newGlobalIdsAnsweredBeforehand() {
    if (!options) return true;
    if (const std::optional<bool> given = ui::OptionsUi().GivenGlobalIdAnswer()) return *given;
    return options->rememberChoice && options->guidAnswerKnown() && options->generateNewGuid;
}

int askGuidDuplication(int fromMerge) {
    if (!options) return 1;
    // An answer given for this run is the user's word for it, newer than any
    // remembered one; it changes nothing that is kept.
    if (const std::optional<bool> given = ui::OptionsUi().GivenGlobalIdAnswer()) return *given ? 1 : 0;
    if (options->rememberChoice && options->guidAnswerKnown()) return options->generateNewGuid ? 1 : 0;
    // Nobody answered the first time (no terminal, the end of input): the
    // merge is refused at its end, and asking again would only repeat it.
    if (options->questionRefused) return options->generateNewGuid ? 1 : 0;
    for (;;) {
        ui::OptionsOutcome outcome;
        const bool generate = showOptionsWindow(fromMerge != 0, &outcome);
        if (outcome != ui::OptionsOutcome::Interrupted) return generate ? 1 : 0;
        // Ctrl-C at the question is the cancel button of the merge: the
        // user is asked whether to stop, and when not, the question stands
        // unanswered and is asked again.
        if (AskCancelQuestion(&localisationTexts)) {
            quietLevel = 2;
            return -1;
        }
    }
}
