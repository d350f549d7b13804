#include "platform/MessageBoxes.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "platform/CodePages.h"
#include <memory>
#include <utility>

namespace platform {

namespace {

MessageBoxes* installedBoxes = nullptr;
bool interactiveQuestions = false;
// Keeps a service installed from a shared pointer alive while installed.
std::shared_ptr<MessageBoxes> sharedMessageBoxes;

std::string ToTerminal(const std::wstring& text) {
    std::string bytes;
    if (!CodePages().FromWide(65001, text, bytes)) return std::string();
    return bytes;
}

const char* IconLabel(BoxIcon icon) {
    switch (icon) {
    case BoxIcon::Error: return "error";
    case BoxIcon::Warning: return "warning";
    case BoxIcon::Information: return "information";
    case BoxIcon::Question: return "question";
    case BoxIcon::None: break;
    }
    return "message";
}

}  // namespace

BoxAnswer TerminalMessageBoxes::Show(const std::wstring& caption, const std::wstring& text, BoxIcon icon,
                                     BoxButtons buttons) {
    std::fprintf(stderr, "[%s] %s: %s\n", IconLabel(icon), ToTerminal(caption).c_str(), ToTerminal(text).c_str());
    if (buttons != BoxButtons::YesNo) {
        std::fflush(stderr);
        return BoxAnswer::Ok;
    }
    if (!interactiveQuestions || !isatty(STDIN_FILENO)) {
        std::fprintf(stderr, "(answered No)\n");
        std::fflush(stderr);
        return BoxAnswer::No;
    }
    std::fprintf(stderr, "[y/N] ");
    std::fflush(stderr);
    char line[64];
    if (!std::fgets(line, sizeof line, stdin)) return BoxAnswer::No;
    std::string answer;
    for (const char* c = line; *c && *c != '\n' && *c != '\r'; ++c)
        answer.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(*c))));
    return (answer == "y" || answer == "yes") ? BoxAnswer::Yes : BoxAnswer::No;
}

void SetInteractiveQuestions(bool on) { interactiveQuestions = on; }

MessageBoxes& Boxes() {
    static TerminalMessageBoxes terminal;
    return installedBoxes ? *installedBoxes : terminal;
}

MessageBoxes* SetMessageBoxes(MessageBoxes* service) {
    MessageBoxes* previous = installedBoxes;
    installedBoxes = service;
    if (!service) sharedMessageBoxes.reset();
    return previous;
}

MessageBoxes* SetMessageBoxes(std::shared_ptr<MessageBoxes> shared) {
    MessageBoxes* previous = SetMessageBoxes(shared.get());
    sharedMessageBoxes = std::move(shared);
    return previous;
}

}  // namespace platform
