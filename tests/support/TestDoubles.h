// The scripted stand-ins of the platform services, which record their calls
// and give scripted answers, and a helper that installs one for the length of
// a test. They belong to the tests: the shipped library holds none of them.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/CodePages.h"
#include "platform/GuidSource.h"
#include "platform/MessageBoxes.h"
#include "platform/SystemResources.h"

namespace platform {

struct BoxCall {
    std::wstring caption;
    std::wstring text;
    BoxIcon icon;
    BoxButtons buttons;
};

class ScriptedMessageBoxes : public MessageBoxes {
public:
    BoxAnswer Show(const std::wstring& caption, const std::wstring& text, BoxIcon icon,
                   BoxButtons buttons) override;
    std::vector<BoxCall> shown;
    // Answers given in order; when none is left, Yes/No boxes answer
    // defaultQuestionAnswer and the others OK.
    std::deque<BoxAnswer> answers;
    BoxAnswer defaultQuestionAnswer = BoxAnswer::No;
};

class ScriptedGuidSource : public GuidSource {
public:
    bool NewGuid(Guid& guid) override;
    int calls = 0;
    // GUIDs given in order; an all-zero one is handed out as "no GUID made"
    // (false, guid untouched). When none is left the source counts up
    // distinct GUIDs (Data1 = 1, 2, 3 ... with the rest fixed).
    std::deque<Guid> answers;
    uint32_t counter = 0;
};

struct CodePageCall {
    bool toWide;
    int codePage;
};

class ScriptedCodePages : public CodePageConverter {
public:
    bool ToWide(int codePage, std::string_view text, std::wstring& result) override;
    bool FromWide(int codePage, std::wstring_view text, std::string& result) override;
    std::vector<CodePageCall> calls;
    // When set every conversion fails; otherwise the table converter answers.
    bool fail = false;
};

class ScriptedSystemResources : public SystemResources {
public:
    bool QueryMemory(MemoryStatus& status) override;
    bool FreeDiskBytes(const std::string& folder, uint64_t& freeBytes, std::error_code& error) override;
    // Commits through fsync unless syncError is set, which it answers instead.
    int SyncToDisk(int descriptor) override;
    int syncError = 0;
    std::vector<int> syncedDescriptors;
    int memoryCalls = 0;
    std::vector<std::string> diskFolders;
    bool memoryOk = true;
    MemoryStatus memory;
    bool diskOk = true;
    uint64_t freeBytes = uint64_t(100) << 30;
};

// Installs a service for the life of the object; the previous one comes back
// when it ends.
class ScopedInstall {
public:
    explicit ScopedInstall(MessageBoxes* boxes);
    explicit ScopedInstall(GuidSource* guids);
    explicit ScopedInstall(CodePageConverter* codePages);
    explicit ScopedInstall(SystemResources* resources);
    ~ScopedInstall();
    ScopedInstall(const ScopedInstall&) = delete;
    ScopedInstall& operator=(const ScopedInstall&) = delete;

private:
    enum class Kind { Boxes, Guids, CodePages, Resources } kind;
    void* previous;
};

}  // namespace platform
