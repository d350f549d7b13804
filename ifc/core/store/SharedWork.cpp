#include "ifc/core/store/SharedWork.h"

#include <algorithm>
#include <atomic>
#include <latch>
#include <system_error>
#include <thread>
#include <vector>

namespace IFC {

bool RunInParts(unsigned parts, const std::function<void(unsigned)>& work) {
    if (parts <= 1) {
        work(0);
        return true;
    }
    // No part starts before every thread is there: a part may wait for the
    // others (at a barrier), which a thread that never started would never
    // reach.
    std::latch start(1);
    std::atomic<bool> abandoned{false};
    auto run = [&](unsigned part) {
        start.wait();
        if (!abandoned) work(part);
    };
    std::vector<std::thread> threads;
    try {
        for (unsigned part = 1; part < parts; ++part) threads.emplace_back(run, part);
    } catch (const std::system_error&) {
        abandoned = true;
        start.count_down();
        for (std::thread& thread : threads) thread.join();
        return false;
    }
    start.count_down();
    work(0);
    for (std::thread& thread : threads) thread.join();
    return true;
}

unsigned ThreadsWorthFor(size_t instances, unsigned fewestCores) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    if (instances < 300000 || cores < fewestCores) return 1;
    return std::min(cores, 8u);
}

}  // namespace IFC
