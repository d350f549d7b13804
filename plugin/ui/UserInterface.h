// The small user-interface layer of the plugin: the options window's front
// end and the launching of other programs. The window's logic (which control
// sets which field) lives with the options record; a front end only shows the
// window and reports the user's presses. Two front ends exist: a console one
// (prompts on the terminal, answers from the keyboard) and a scripted one for
// tests and unattended runs (answers given up front, every opening recorded).
//
// This layer is a shared library of its own so that the host program and the
// plugin it loads see one installed front end.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {

enum class OptionsControl { GenerateRadio, SkipRadio, RememberCheck, EnumErrorsCheck, Ok, Close };

// What an opened options window shows.
struct OptionsView {
    std::wstring title, groupText, generateText, skipText, rememberText, enumText, okText;
    bool generateNewGuid = true;
    bool rememberChoice = false;
    bool ignoreEnumErrors = false;
    bool enumOptionShown = true;
    int x = 0, y = 0, width = 0, height = 0;
};

// How an opening ended.
enum class OptionsOutcome {
    Closed,   // by OK or the close box: the record holds the user's choice
    // Nobody answered: nothing could be shown (no terminal), or the input
    // ended at the GlobalId choice.
    Refused,
    // A stop request (Ctrl-C) broke the wait off: closed as by the close
    // box, and the one who asked decides whether to ask again.
    Interrupted,
};

class OptionsFrontEnd {
public:
    virtual ~OptionsFrontEnd() = default;
    // Shows the window described by view and calls press for every control
    // the user presses, in order, until OK or the close box. view is not
    // updated by the presses; current() gives the record as it stands.
    virtual OptionsOutcome Run(const OptionsView& view, const std::function<void(OptionsControl)>& press,
                               const std::function<OptionsView()>& current) = 0;
    // The desktop's size in pixels; false when it cannot be read.
    virtual bool DesktopSize(int& width, int& height) = 0;
    // The GlobalId answer given for this run before it began (on a command
    // line): the merge's question takes it without opening the window, over
    // a remembered answer, and the options record stays as it was. None:
    // the question is answered as usual.
    virtual std::optional<bool> GivenGlobalIdAnswer() { return std::nullopt; }
};

// Prompts on the standard error stream and reads answers from the standard
// input; refuses unless the program has turned on interactive questions and
// the standard input is a terminal. A stop request (Ctrl-C) while it waits
// closes the window as its close box does (Interrupted).
class ConsoleOptionsFrontEnd : public OptionsFrontEnd {
public:
    OptionsOutcome Run(const OptionsView& view, const std::function<void(OptionsControl)>& press,
                       const std::function<OptionsView()>& current) override;
    bool DesktopSize(int& width, int& height) override;
};

// Answers from a script: each opening takes the next list of presses. When
// the script is used up an opening ends with whenExhausted (Closed: OK is
// pressed at once).
class ScriptedOptionsFrontEnd : public OptionsFrontEnd {
public:
    OptionsOutcome Run(const OptionsView& view, const std::function<void(OptionsControl)>& press,
                       const std::function<OptionsView()>& current) override;
    bool DesktopSize(int& width, int& height) override;

    std::deque<std::vector<OptionsControl>> script;
    OptionsOutcome whenExhausted = OptionsOutcome::Closed;
    std::vector<OptionsView> openings;  // every window shown, as it opened
    // Called while a window is open, before its presses (tests use it to
    // deliver host events that arrive while the window is open).
    std::function<void()> whileOpen;
    int desktopWidth = 1920;
    int desktopHeight = 1080;
    bool desktopKnown = true;
};

OptionsFrontEnd& OptionsUi();
// Installs a front end (null restores the console one); returns the previous one.
std::shared_ptr<OptionsFrontEnd> SetOptionsFrontEnd(std::shared_ptr<OptionsFrontEnd> frontEnd);

// Starts another program with an argument vector (never through a shell)
// and does not wait for it to finish; false when it could not be started
// or failed at once (ended with a status other than 0 within two seconds).
class Launcher {
public:
    virtual ~Launcher() = default;
    virtual bool Launch(const std::vector<std::string>& argv) = 0;
};

class SpawnLauncher : public Launcher {
public:
    bool Launch(const std::vector<std::string>& argv) override;
};

class RecordingLauncher : public Launcher {
public:
    bool Launch(const std::vector<std::string>& argv) override {
        launched.push_back(argv);
        return result;
    }
    std::vector<std::vector<std::string>> launched;
    bool result = true;
};

Launcher& Launch();
std::shared_ptr<Launcher> SetLauncher(std::shared_ptr<Launcher> launcher);

// The program that opens a file the way the desktop does: $BREVANT_OPENER
// when set (tests and users point it at a program of their own), else
// xdg-open.
std::string DesktopOpener();
// Starts the desktop opener with the path as its one argument; false when it
// could not be started or failed to open the file.
bool OpenWithDesktop(const std::string& path);

}  // namespace ui
