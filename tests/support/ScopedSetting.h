// An environment setting a test changes for a while: set to a value or
// taken out, and given back as the user had it (their value, or none) when
// the scope ends, so that the cases after it, in the same test program, run
// with the user's settings (another build's tarnwick among them).
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace testsupport {

class ScopedSetting {
public:
    // Sets name to value, or takes it out where value is none.
    ScopedSetting(std::string name, std::optional<std::string> value) : name(std::move(name)) {
        if (const char* was = std::getenv(this->name.c_str())) before = was;
        Set(value);
    }
    // Leaves name as it stands, to be changed with Set.
    explicit ScopedSetting(std::string name) : name(std::move(name)) {
        if (const char* was = std::getenv(this->name.c_str())) before = was;
    }
    ~ScopedSetting() { Set(before); }
    ScopedSetting(const ScopedSetting&) = delete;
    ScopedSetting& operator=(const ScopedSetting&) = delete;

    // Changes it again within the scope.
    void Set(const std::optional<std::string>& value) {
        if (value) ::setenv(name.c_str(), value->c_str(), 1);
        else ::unsetenv(name.c_str());
    }
    // What the user had: the value given back at the end.
    const std::optional<std::string>& Before() const { return before; }

private:
    std::string name;
    std::optional<std::string> before;
};

}  // namespace testsupport
