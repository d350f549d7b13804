#include "plugin/ui/UserInterface.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ifc/core/services/Utilities.h"
#include "platform/MessageBoxes.h"
#include "platform/ProcessStart.h"
#include "platform/Terminal.h"

extern char** environ;

namespace ui {

namespace {

std::shared_ptr<OptionsFrontEnd> installedFrontEnd;
std::shared_ptr<Launcher> installedLauncher;

std::string Narrow(const std::wstring& text) { return platform::ShownText(text); }

// One answer line, lower-cased and without blanks; anything but Line at the
// end of input or when a stop request breaks the wait off (both the
// window's close box).
platform::LineRead ReadAnswer(std::string& answer, const platform::StopRequestMark& opened) {
    std::string line;
    const platform::LineRead read = platform::ReadTerminalLine(line, opened);
    if (read != platform::LineRead::Line) {
        // The prompt's line is ended, so that what follows starts a line.
        std::fputc('\n', stderr);
        return read;
    }
    answer.clear();
    for (char c : line)
        if (!std::isspace(static_cast<unsigned char>(c)))
            answer.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return read;
}

// How a window left without its OK ends: pressed shut, and whether a stop
// request shut it.
OptionsOutcome Closed(platform::LineRead read, const std::function<void(OptionsControl)>& press) {
    press(OptionsControl::Close);
    return read == platform::LineRead::Interrupted ? OptionsOutcome::Interrupted : OptionsOutcome::Closed;
}

// Asks a yes/no question until it gets an answer; an empty line keeps the
// current value. Anything but Line when the window's close box was pressed.
platform::LineRead AskFlag(const std::wstring& text, bool current, bool& wanted,
                           const platform::StopRequestMark& opened) {
    for (;;) {
        std::fprintf(stderr, "%s [%s] ", Narrow(text).c_str(), current ? "Y/n" : "y/N");
        std::fflush(stderr);
        std::string answer;
        const platform::LineRead read = ReadAnswer(answer, opened);
        if (read != platform::LineRead::Line) return read;
        if (answer.empty()) {
            wanted = current;
            return read;
        }
        if (answer == "y" || answer == "yes") {
            wanted = true;
            return read;
        }
        if (answer == "n" || answer == "no") {
            wanted = false;
            return read;
        }
    }
}

}  // namespace

OptionsOutcome ConsoleOptionsFrontEnd::Run(const OptionsView& view,
                                           const std::function<void(OptionsControl)>& press,
                                           const std::function<OptionsView()>& current) {
    if (!platform::QuestionsCanBeAsked()) return OptionsOutcome::Refused;
    const platform::StopRequestMark opened;

    std::fprintf(stderr, "\n== %s ==\n%s\n  1) %s\n  2) %s\n", Narrow(view.title).c_str(),
                 Narrow(view.groupText).c_str(), Narrow(view.generateText).c_str(), Narrow(view.skipText).c_str());
    for (;;) {
        std::fprintf(stderr, "Choice [%c]: ", current().generateNewGuid ? '1' : '2');
        std::fflush(stderr);
        std::string answer;
        const platform::LineRead read = ReadAnswer(answer, opened);
        // The end of input (Ctrl-D) gives no answer: taking the one shown
        // would decide for the user, so the question stands refused as
        // where there is no terminal to ask on.
        if (read == platform::LineRead::EndOfInput) {
            press(OptionsControl::Close);
            return OptionsOutcome::Refused;
        }
        if (read != platform::LineRead::Line) return Closed(read, press);
        if (answer.empty()) break;
        if (answer == "1") {
            press(OptionsControl::GenerateRadio);
            break;
        }
        if (answer == "2") {
            press(OptionsControl::SkipRadio);
            break;
        }
    }
    if (view.enumOptionShown) {
        bool wanted = false;
        const platform::LineRead read = AskFlag(view.enumText, current().ignoreEnumErrors, wanted, opened);
        if (read != platform::LineRead::Line) return Closed(read, press);
        if (wanted != current().ignoreEnumErrors) press(OptionsControl::EnumErrorsCheck);
    }
    bool wanted = false;
    const platform::LineRead read = AskFlag(view.rememberText, current().rememberChoice, wanted, opened);
    if (read != platform::LineRead::Line) return Closed(read, press);
    if (wanted != current().rememberChoice) press(OptionsControl::RememberCheck);
    press(OptionsControl::Ok);
    return OptionsOutcome::Closed;
}

bool ConsoleOptionsFrontEnd::DesktopSize(int& width, int& height) {
    width = 0;
    height = 0;
    return false;
}

OptionsOutcome ScriptedOptionsFrontEnd::Run(const OptionsView& view,
                                            const std::function<void(OptionsControl)>& press,
                                            const std::function<OptionsView()>&) {
    openings.push_back(view);
    if (whileOpen) {
        // Delivered once, as a host event arriving while the window is open.
        std::function<void()> event = std::move(whileOpen);
        whileOpen = nullptr;
        event();
    }
    if (script.empty()) {
        if (whenExhausted == OptionsOutcome::Closed) press(OptionsControl::Ok);
        return whenExhausted;
    }
    std::vector<OptionsControl> presses = std::move(script.front());
    script.pop_front();
    for (OptionsControl control : presses) {
        press(control);
        if (control == OptionsControl::Ok || control == OptionsControl::Close) return OptionsOutcome::Closed;
    }
    press(OptionsControl::Close);
    return OptionsOutcome::Closed;
}

bool ScriptedOptionsFrontEnd::DesktopSize(int& width, int& height) {
    width = desktopWidth;
    height = desktopHeight;
    return desktopKnown;
}

OptionsFrontEnd& OptionsUi() {
    static ConsoleOptionsFrontEnd console;
    return installedFrontEnd ? *installedFrontEnd : console;
}

std::shared_ptr<OptionsFrontEnd> SetOptionsFrontEnd(std::shared_ptr<OptionsFrontEnd> frontEnd) {
    std::shared_ptr<OptionsFrontEnd> previous = std::move(installedFrontEnd);
    installedFrontEnd = std::move(frontEnd);
    return previous;
}

namespace {

// How long a started program is watched for a failure: an opener that
// cannot open (xdg-open without a desktop ends with 3) says so at once,
// while one that works may stay for as long as the file is shown.
constexpr int kFailureWatchMilliseconds = 2000;
constexpr int kWatchStepMilliseconds = 10;

// The program ended with a failure (a status other than 0, or a signal)
// within the watch; one still running then is left to itself.
bool EndedInFailure(pid_t child) {
    for (int waited = 0; waited < kFailureWatchMilliseconds; waited += kWatchStepMilliseconds) {
        int status = 0;
        const pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child) return !WIFEXITED(status) || WEXITSTATUS(status) != 0;
        if (ended < 0 && errno != EINTR) return false;
        usleep(kWatchStepMilliseconds * 1000);
    }
    return false;
}

}  // namespace

bool SpawnLauncher::Launch(const std::vector<std::string>& argv) {
    if (argv.empty()) return false;
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // The program gets the signals the run was started with, not those the
    // run set for itself: a file size signal ignored for the run's writes
    // would leave the program's own writes cut short without a word.
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) return false;
    sigset_t toDefault, mask;
    platform::StartedSignals(toDefault, mask);
    posix_spawnattr_setsigdefault(&attributes, &toDefault);
    posix_spawnattr_setsigmask(&attributes, &mask);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t child = 0;
    const int failed = posix_spawnp(&child, args[0], nullptr, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) return false;
    return !EndedInFailure(child);
}

std::string DesktopOpener() {
    const char* chosen = std::getenv("BREVANT_OPENER");
    return chosen && *chosen ? std::string(chosen) : std::string("xdg-open");
}

bool OpenWithDesktop(const std::string& path) { return Launch().Launch({DesktopOpener(), path}); }

Launcher& Launch() {
    static SpawnLauncher spawner;
    return installedLauncher ? *installedLauncher : spawner;
}

std::shared_ptr<Launcher> SetLauncher(std::shared_ptr<Launcher> launcher) {
    std::shared_ptr<Launcher> previous = std::move(installedLauncher);
    installedLauncher = std::move(launcher);
    return previous;
}

}  // namespace ui
