// tarnwick: a command-line viewer host that loads IFC files as projects and
// runs one merge through the Brevant plugin.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "host/CommandLine.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    tarnwick::Options options;
    std::string error;
    if (!tarnwick::ParseCommandLine(args, options, error)) return tarnwick::RefuseCommandLine(error);
    if (options.help) {
        std::fputs(tarnwick::UsageText().c_str(), stdout);
        return 0;
    }
    try {
        return tarnwick::RunTarnwick(options);
    } catch (const std::bad_alloc&) {
        // Whatever was being made is dropped as the stack unwinds (the
        // reader's temporary copies with it); an abort would leave them.
        std::fputs("tarnwick: not enough memory to finish the merge\n", stderr);
        return 1;
    }
}
