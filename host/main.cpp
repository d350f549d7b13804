// tarnwick: a command-line viewer host that loads IFC files as projects and
// runs one merge through the Brevant plugin.
#include <malloc.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "host/CommandLine.h"
#include "platform/ProcessStart.h"

int main(int argc, char** argv) {
    // Before anything else: a closed standard stream taken by the log would
    // get the standard error's lines, and what a program the run starts
    // inherits is noted before the run changes its own signals.
    platform::TakeProcessStart();
#ifdef M_ARENA_MAX
    // The C library gives each thread that allocates a heap of its own,
    // reserving 64 MiB of address space apiece: the reader's eight workers
    // alone would take 512 MiB of an address-space limit (ulimit -v) for a
    // few MiB they use. Four heaps cost the reader no time that can be
    // measured; fewer make its workers wait on one another.
    mallopt(M_ARENA_MAX, 4);
#endif
#ifdef M_MXFAST
    // A merge frees millions of small blocks of a step's indexes, then a
    // large one: the C library then gathers every small free block of its
    // fast lists in one go, for up to half a second on a large model, in
    // which no stop is heeded. Without fast lists small blocks are joined as
    // they are freed (the per-thread caches still serve small allocations),
    // which costs the run no time that can be measured.
    mallopt(M_MXFAST, 0);
#endif
    // A file size limit (ulimit -f) would end the program by its signal in
    // the middle of a write, leaving a cut log and the run's temporary
    // files: ignored, the limit makes the write fail as a full disk does,
    // and the run reports it and cleans up as it does then.
    std::signal(SIGXFSZ, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    tarnwick::Options options;
    std::string error;
    if (!tarnwick::ParseCommandLine(args, options, error)) return tarnwick::RefuseCommandLine(error);
    if (options.help) {
        if (const int error = tarnwick::WriteStandardOutput(tarnwick::UsageText()); error != 0) {
            std::fprintf(stderr, "tarnwick: cannot write the help to the standard output (%s)\n", std::strerror(error));
            return 1;
        }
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
