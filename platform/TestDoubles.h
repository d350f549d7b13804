// The scripted stand-ins of the platform services (declared beside each
// interface) and a helper that installs one for the length of a test.
#pragma once

#include "platform/CodePages.h"
#include "platform/GuidSource.h"
#include "platform/MessageBoxes.h"
#include "platform/SystemResources.h"

namespace platform {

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
