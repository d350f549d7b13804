// New GUIDs: 128 random bits in the usual field layout.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

namespace platform {

struct Guid {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    uint8_t Data4[8] = {0, 0, 0, 0, 0, 0, 0, 0};
};

bool IsZeroGuid(const Guid& guid);

class GuidSource {
public:
    virtual ~GuidSource() = default;
    // Fills guid with a new GUID; false (guid left as it was) when none could
    // be made.
    virtual bool NewGuid(Guid& guid) = 0;
};

// Random version-4 GUIDs from the system's random bytes (getrandom).
class RandomGuidSource : public GuidSource {
public:
    bool NewGuid(Guid& guid) override;
};

GuidSource& Guids();
// Installs a source (null restores the random one); returns the previous one.
GuidSource* SetGuidSource(std::shared_ptr<GuidSource> shared);
GuidSource* SetGuidSource(GuidSource* source);

}  // namespace platform
