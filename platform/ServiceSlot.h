// The installed stand-in of one platform service: tests and hosts install a
// service of their own (by pointer, or shared so that it stays alive while
// installed); without one the Linux implementation serves.
#pragma once

#include <memory>
#include <utility>

namespace platform {

template <class Service>
class ServiceSlot {
public:
    // Returns the previously installed service (null when none was).
    Service* Install(Service* service) {
        Service* previous = installed;
        installed = service;
        if (!service) shared.reset();
        return previous;
    }
    Service* Install(std::shared_ptr<Service> service) {
        Service* previous = Install(service.get());
        shared = std::move(service);
        return previous;
    }
    Service& Get(Service& fallback) const { return installed ? *installed : fallback; }

private:
    Service* installed = nullptr;
    std::shared_ptr<Service> shared;
};

}  // namespace platform
