// Another build's tarnwick, which a test merges with in place of the one it
// runs inside itself, to compare builds: named by an environment setting,
// a path or a name found on PATH, and run as a user runs it.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

class AnotherBuild {
public:
    // The program the setting names; none where it is unset or empty.
    explicit AnotherBuild(const char* setting);

    bool Named() const { return !named.empty(); }
    // Where it was found: a name without a '/' in PATH's folders, as a
    // shell finds it. Empty where it cannot be run.
    const std::string& Path() const { return path; }
    // Why it cannot be run, a line naming the setting (empty where it can).
    const std::string& Problem() const { return problem; }

    // Runs it on args with no terminal (its input /dev/null), what it
    // writes to its standard output in out and to its standard error in
    // err (one file where they are the same): its exit status, or 128 and
    // the signal that ended it. No shell stands between: this program's
    // stop signals end it as they do by default, and the run with it. A run
    // that a stop signal ended, or that ended with the status of one it
    // caught, was stopped by the user: this program ends by that signal
    // too, and no result of the run is judged.
    int Run(const std::vector<std::string>& args, const std::string& out, const std::string& err) const;

private:
    std::string setting, named, path, problem;
};

}  // namespace testsupport
