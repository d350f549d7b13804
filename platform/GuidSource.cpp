#include "platform/GuidSource.h"

#include <exception>
#include <random>
#include <memory>
#include <utility>

#include "platform/ServiceSlot.h"

namespace platform {

namespace {
ServiceSlot<GuidSource> slot;
}

bool IsZeroGuid(const Guid& guid) {
    if (guid.Data1 != 0 || guid.Data2 != 0 || guid.Data3 != 0) return false;
    for (uint8_t b : guid.Data4)
        if (b != 0) return false;
    return true;
}

bool RandomGuidSource::NewGuid(Guid& guid) {
    uint32_t words[4];
    try {
        // The system's random device (/dev/urandom or getrandom on Linux).
        static std::random_device device;
        for (uint32_t& w : words) w = device();
    } catch (const std::exception&) {
        return false;
    }
    Guid made;
    made.Data1 = words[0];
    made.Data2 = static_cast<uint16_t>(words[1] >> 16);
    // Version 4 (random) in the top nibble of Data3.
    made.Data3 = static_cast<uint16_t>((words[1] & 0x0FFFu) | 0x4000u);
    for (int i = 0; i < 4; ++i) {
        made.Data4[i] = static_cast<uint8_t>(words[2] >> (24 - 8 * i));
        made.Data4[4 + i] = static_cast<uint8_t>(words[3] >> (24 - 8 * i));
    }
    // RFC 4122 variant (binary 10) in the top bits of Data4[0].
    made.Data4[0] = static_cast<uint8_t>((made.Data4[0] & 0x3Fu) | 0x80u);
    guid = made;
    return true;
}

GuidSource& Guids() {
    static RandomGuidSource random;
    return slot.Get(random);
}

GuidSource* SetGuidSource(GuidSource* service) { return slot.Install(service); }

GuidSource* SetGuidSource(std::shared_ptr<GuidSource> shared) { return slot.Install(std::move(shared)); }

}  // namespace platform
