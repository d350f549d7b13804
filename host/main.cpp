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
    if (!tarnwick::ParseCommandLine(args, options, error)) {
        // The error and where to read more: the whole usage would push the
        // error off a small terminal.
        std::fprintf(stderr, "tarnwick: %s\nRun 'tarnwick --help' for the options.\n", error.c_str());
        return 2;
    }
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
