// The system boxes as the host shows them: on its terminal (or through the
// boxes a program embedding the run installs), counting the error boxes, and
// answering the cancel question that a stop request (Ctrl-C, SIGTERM) brings.
#pragma once

#include <memory>
#include <string>

#include "host/StopWords.h"
#include "platform/MessageBoxes.h"

namespace tarnwick {

class HostBoxes : public platform::MessageBoxes {
public:
    platform::BoxAnswer Show(const std::wstring& caption, const std::wstring& text, platform::BoxIcon icon,
                             platform::BoxButtons buttons) override;

    std::shared_ptr<platform::MessageBoxes> inner;  // null: the terminal
    int errors = 0;
    std::wstring lastError;

private:
    platform::BoxAnswer Forward(const std::wstring& caption, const std::wstring& text, platform::BoxIcon icon,
                                platform::BoxButtons buttons);
    platform::TerminalMessageBoxes terminal;
};

}  // namespace tarnwick
