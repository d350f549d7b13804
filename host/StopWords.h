// The stops a signal asks for, in a user's words: the host and the
// benchmarks say a stop alike.
#pragma once

#include <csignal>

namespace tarnwick {

// Which termination request (the signal) stopped the run.
inline const char* TerminationWords(int signal) {
    switch (signal) {
    case SIGHUP: return "its terminal was closed";
    case SIGPIPE: return "its output was closed";
    case SIGQUIT: return "quit with Ctrl-\\";
    default: return "terminated";
    }
}

// Any stop, Ctrl-C (SIGINT) among them.
inline const char* StopWords(int signal) { return signal == SIGINT ? "Ctrl-C" : TerminationWords(signal); }

}  // namespace tarnwick
