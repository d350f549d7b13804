#include "platform/GuidSource.h"

#include <pthread.h>
#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <cstring>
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

namespace {

// Counted up in a child process as it starts.
std::atomic<unsigned> forks{0};

// Fills out with count random bytes of the system's.
bool Draw(unsigned char* out, size_t count) {
    for (size_t filled = 0; filled < count;) {
        const ssize_t got = getrandom(out + filled, count - filled, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        filled += static_cast<size_t>(got);
    }
    return true;
}

// The system's random bytes, drawn a few thousand at a time: a merge that
// gives a hundred thousand repeats GlobalIds anew would otherwise ask the
// kernel for each. Each thread keeps its own; a child process drops what it
// inherited, which its parent hands out too.
struct RandomBytes {
    unsigned char bytes[4096];
    size_t next = sizeof bytes;
    unsigned drawnAfterFork = 0;

    bool Take(unsigned char* out, size_t count) {
        static const bool watched = pthread_atfork(nullptr, nullptr, [] { ++forks; }) == 0;
        if (!watched) return Draw(out, count);
        const unsigned forked = forks.load(std::memory_order_relaxed);
        if (forked != drawnAfterFork || count > sizeof bytes - next) {
            if (!Draw(bytes, sizeof bytes)) return false;
            next = 0;
            drawnAfterFork = forked;
        }
        std::memcpy(out, bytes + next, count);
        next += count;
        return true;
    }
};

}  // namespace

bool RandomGuidSource::NewGuid(Guid& guid) {
    thread_local RandomBytes random;
    uint32_t words[4];
    if (!random.Take(reinterpret_cast<unsigned char*>(words), sizeof words)) return false;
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
