#include "platform/MessageBoxes.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "platform/CodePages.h"
#include <memory>
#include <utility>

#include "platform/ServiceSlot.h"

namespace platform {

namespace {

ServiceSlot<MessageBoxes> slot;
bool interactiveQuestions = false;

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
    return slot.Get(terminal);
}

MessageBoxes* SetMessageBoxes(MessageBoxes* service) { return slot.Install(service); }

MessageBoxes* SetMessageBoxes(std::shared_ptr<MessageBoxes> shared) { return slot.Install(std::move(shared)); }

}  // namespace platform
