/*
 * Replaces the platform's services with ones a test scripts: each call is recorded first, then
 * answered from the queue or settings the test filled in. Where nothing is scripted, message boxes
 * and GUIDs get a default, while code pages and disk syncs go to the real implementation.
 * ScopedInstall puts such an object in place and restores the one before it at the end of its
 * scope.
 */
#include "tests/support/TestDoubles.h"

namespace platform {

BoxAnswer ScriptedMessageBoxes::Show(const std::wstring& caption, const std::wstring& text, BoxIcon icon,
                                     BoxButtons buttons) {
    shown.push_back({caption, text, icon, buttons});
    // Queued answers are used up in order and returned whatever buttons the box has.
    if (!answers.empty()) {
        BoxAnswer answer = answers.front();
        answers.pop_front();
        return answer;
    }
    return buttons == BoxButtons::YesNo ? defaultQuestionAnswer : BoxAnswer::Ok;
}

bool ScriptedGuidSource::NewGuid(Guid& guid) {
    ++calls;
    if (!answers.empty()) {
        Guid next = answers.front();
        answers.pop_front();
        // A zero GUID in the queue scripts a failure: it is used up, the call is counted and
        // `guid` is left untouched.
        if (IsZeroGuid(next)) return false;
        guid = next;
        return true;
    }
    Guid made;
    // Made GUIDs differ in Data1 alone, so each call gives a new yet predictable one.
    made.Data1 = ++counter;
    made.Data2 = 0x1234;
    made.Data3 = 0x4567;
    const uint8_t tail[8] = {0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67};
    for (int i = 0; i < 8; ++i) made.Data4[i] = tail[i];
    guid = made;
    return true;
}

bool ScriptedCodePages::ToWide(int codePage, std::string_view text, std::wstring& result) {
    calls.push_back({true, codePage});
    // Fails after the call is recorded, leaving `result` as it was.
    if (fail) return false;
    TableCodePageConverter tables;
    return tables.ToWide(codePage, text, result);
}

bool ScriptedCodePages::FromWide(int codePage, std::wstring_view text, std::string& result) {
    calls.push_back({false, codePage});
    if (fail) return false;
    TableCodePageConverter tables;
    return tables.FromWide(codePage, text, result);
}

bool ScriptedSystemResources::QueryMemory(MemoryStatus& status) {
    ++memoryCalls;
    if (!memoryOk) return false;
    status = memory;
    return true;
}

int ScriptedSystemResources::SyncToDisk(int descriptor) {
    syncedDescriptors.push_back(descriptor);
    // A scripted error is returned without any sync; with 0 the descriptor is really synced.
    return syncError != 0 ? syncError : LinuxSystemResources().SyncToDisk(descriptor);
}

bool ScriptedSystemResources::FreeDiskBytes(const std::string& folder, uint64_t& bytes, std::error_code& error) {
    diskFolders.push_back(folder);
    if (!diskOk) {
        error = std::make_error_code(std::errc::no_such_file_or_directory);
        return false;
    }
    // Cleared because the caller may pass in an error_code that still holds an earlier failure.
    error.clear();
    bytes = freeBytes;
    return true;
}

// The setter hands back what was installed before. `kind` remembers its type, which the destructor
// needs to cast `previous` back.
ScopedInstall::ScopedInstall(MessageBoxes* boxes) : kind(Kind::Boxes), previous(SetMessageBoxes(boxes)) {}
ScopedInstall::ScopedInstall(GuidSource* guids) : kind(Kind::Guids), previous(SetGuidSource(guids)) {}
ScopedInstall::ScopedInstall(CodePageConverter* codePages)
    : kind(Kind::CodePages), previous(SetCodePageConverter(codePages)) {}
ScopedInstall::ScopedInstall(SystemResources* resources)
    : kind(Kind::Resources), previous(SetSystemResources(resources)) {}

// Only reinstalls and deletes nothing. Nested scopes must end in reverse order, as locals do, or
// an inner object would be put back.
ScopedInstall::~ScopedInstall() {
    switch (kind) {
    case Kind::Boxes: SetMessageBoxes(static_cast<MessageBoxes*>(previous)); break;
    case Kind::Guids: SetGuidSource(static_cast<GuidSource*>(previous)); break;
    case Kind::CodePages: SetCodePageConverter(static_cast<CodePageConverter*>(previous)); break;
    case Kind::Resources: SetSystemResources(static_cast<SystemResources*>(previous)); break;
    }
}

}  // namespace platform
