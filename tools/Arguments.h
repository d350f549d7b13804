// The command lines of the benchmarks: numbers read whole or refused, the
// usage on --help, and the arguments the benchmarks that run the host at
// several sizes share.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace bench {

// The name the running benchmark says its messages with (RunBenchmark sets
// it): every refusal and failure a line of its own that names the tool.
inline std::string& ProgramName() {
    static std::string name = "benchmark";
    return name;
}

// Says `what` in one line on the error stream, after the tool's name.
inline void Say(const std::string& what) { std::fprintf(stderr, "%s: %s\n", ProgramName().c_str(), what.c_str()); }

// A reader's message as the reason of a line that says a refusal: without
// the blanks and line end around it, which would leave a line of nothing.
inline std::string AsReason(const std::string& message) {
    const size_t first = message.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::string();
    return message.substr(first, message.find_last_not_of(" \t\r\n") - first + 1);
}

// A word that is a negative number ("-5", "-0.5"): a size or count given
// wrongly, refused as that, never taken for an option nobody has.
inline bool NegativeNumber(const std::string& word) {
    return word.size() > 1 && word[0] == '-' && word.find_first_not_of("0123456789.", 1) == std::string::npos &&
           word.find_first_of("0123456789", 1) != std::string::npos;
}

// What a run says on the standard output, and why it could not be said:
// every tool says a full or closed standard output in the same words.
struct StandardOutput {
    // Whether the tool was started with it closed (`>&-`).
    bool closed = false;
    // The reason of the first flush that failed (0: none failed yet): a
    // stream that failed once says no more of why.
    int failure = 0;
    // What could not be said, before the reason: the figures, unless the
    // run said another thing there (Said).
    std::string unsaid = "cannot write the figures to the standard output";

    static StandardOutput& Get() {
        static StandardOutput output;
        return output;
    }

    // The run says `unsaid` in place of the figures where its output
    // cannot take what it writes there.
    static void Said(const std::string& what) { Get().unsaid = what; }

    // Flushes what the run wrote there, keeping the reason of a failure.
    static bool Flush() {
        errno = 0;
        const bool flushed = std::fflush(stdout) == 0;
        StandardOutput& output = Get();
        if (!flushed && output.failure == 0) output.failure = errno;
        return flushed && !std::ferror(stdout);
    }

    // Empty where all it was given reached it; else what could not be
    // said, and why, in one line.
    static std::string Problem() {
        if (Flush()) return std::string();
        const StandardOutput& output = Get();
        // A write into a stream that was closed fails as a descriptor
        // opened for reading alone does; one whose reason went with an
        // earlier write is said without one.
        const std::string reason = output.closed           ? "it is closed"
                                   : output.failure != 0 ? std::strerror(output.failure)
                                                         : std::string();
        return output.unsaid + (reason.empty() ? "" : " (" + reason + ")");
    }
};

// The standard streams the tool was started without (`<&- >&- 2>&-`) are
// held by the null device, opened for reading alone, before the run opens
// anything: a file, pipe or process handle the run opens would take their
// numbers otherwise, its figures going into that, or the watch of the
// output (Stopping) taking its end for a reader gone, so that the status
// came by chance. Written to, each fails as the closed stream would.
inline void HoldClosedStandardStreams() {
    for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
        if (::fcntl(stream, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free number: this one, the lower ones being open.
        const int held = ::open("/dev/null", O_RDONLY);
        if (held >= 0 && held != stream) {
            ::dup2(held, stream);
            ::close(held);
        }
        if (stream == STDOUT_FILENO) StandardOutput::Get().closed = true;
    }
}

// The words of a command line after the program's name, taken as tarnwick
// takes its own: the first "--" ends the options and is dropped, every word
// after it an operand (a FILE named "-x.ifc", "--help" too); before it, a
// word that begins with "-" (other than "-" alone) is an option, wherever
// it stands, and one the form does not take is refused (UnknownOption), so
// that a FILE, SOURCE or OUTPUT beginning with "-" follows "--"
// (--make-large -- -x.ifc OUTPUT 1). `operandsOnly`: the first word was "--".
struct CommandWords {
    std::vector<std::string> words;
    bool operandsOnly = false;

    CommandWords(int argc, char** argv) {
        for (int at = 1; at < argc; ++at) {
            if (operandsFrom == kNone && std::string(argv[at]) == "--") {
                operandsFrom = words.size();
                continue;
            }
            words.emplace_back(argv[at]);
        }
        operandsOnly = operandsFrom == 0;
    }
    size_t size() const { return words.size(); }
    const std::string& operator[](size_t at) const { return words[at]; }
    const std::string& back() const { return words.back(); }
    // Whether the word at `at` is an option: it begins with "-" and stands
    // before "--".
    bool IsOption(size_t at) const {
        return at < words.size() && at < operandsFrom && words[at].size() > 1 && words[at][0] == '-' &&
               !NegativeNumber(words[at]);
    }
    // The first word, when it is this option.
    bool OptionFirst(const char* option) const { return IsOption(0) && words[0] == option; }
    // The first option from the word at `from` on (after a form's own word,
    // every word is an operand or a number): one the form does not take.
    // Empty when none stands there.
    std::string UnknownOption(size_t from) const {
        for (size_t at = from; at < words.size(); ++at)
            if (IsOption(at)) return words[at];
        return std::string();
    }

private:
    static constexpr size_t kNone = static_cast<size_t>(-1);
    size_t operandsFrom = kNone;  // the place of the first word after "--"
};

// A whole number of decimal digits alone from least to most. "1e5", "12k",
// "-3", "" and one past most are refused: read by atoi, the first would be 1.
inline bool WholeNumber(const std::string& text, long least, long most, long& value) {
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    value = std::strtol(text.c_str(), nullptr, 10);
    return value >= least && value <= most;
}

// A decimal number (digits with one point at most) above 0 and at most
// most: seconds, gigabytes. "1e10" and "inf" are refused, as is a number
// past most, which would overflow the clock or the count it is turned into.
inline bool PositiveDecimal(const std::string& text, double most, double& value) {
    const size_t point = text.find('.');
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos ||
        (point != std::string::npos && text.find('.', point + 1) != std::string::npos) || text == ".")
        return false;
    value = std::strtod(text.c_str(), nullptr);
    return std::isfinite(value) && value > 0 && value <= most;
}

// A program's usage, for the two ways a command line ends the run before it
// starts.
struct Usage {
    const char* program;
    const char* lines;  // without "usage: "; more forms on lines of their own

    // Asked for with --help: on the standard output, status 0.
    int Help() const {
        StandardOutput::Said("cannot write the usage to the standard output");
        std::printf("usage: %s\n", lines);
        return StandardOutput::Flush() ? 0 : 1;
    }
    // A wrong argument: what is wrong, then the usage, on the error stream;
    // status 2.
    int Wrong(const std::string& what) const {
        std::fprintf(stderr, "%s: %s\nusage: %s\n", program, what.c_str(), lines);
        return 2;
    }
};

// A command line that is to run (any other value is the status to exit with).
inline constexpr int kRun = -1;

// The most of a size, a model's walls or groups or a container's models:
// far more than a run can take in a day, and far from overflowing.
inline constexpr long kMostCount = 100000000;
inline constexpr long kMostRuns = 1000;

// The command line the benchmarks that run the host at several sizes share:
// sizes as whole numbers, --keep FOLDER and, where a benchmark takes it,
// --runs R.
struct SizedRunArgs {
    std::vector<int> counts;
    std::string keep;
    int runs = 1;
};

// kRun, or the status to end with, having said the usage (--help) or what
// is wrong.
inline int ParseSizedRunArgs(int argc, char** argv, const Usage& usage, bool takesRuns, SizedRunArgs& args) {
    bool operandsOnly = false;  // after "--", which ends the options
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        long number = 0;
        const bool option = !operandsOnly && arg.size() > 1 && arg[0] == '-' && !NegativeNumber(arg);
        if (option && arg == "--") {
            operandsOnly = true;
        } else if (option && arg == "--help") {
            return usage.Help();
        } else if (option && arg == "--keep") {
            if (i + 1 >= argc || !*argv[i + 1]) return usage.Wrong("--keep needs a folder");
            args.keep = argv[++i];
        } else if (option && takesRuns && arg == "--runs") {
            if (i + 1 >= argc || !WholeNumber(argv[i + 1], 1, kMostRuns, number))
                return usage.Wrong("--runs needs a whole number from 1 to " + std::to_string(kMostRuns));
            args.runs = static_cast<int>(number);
            ++i;
        } else if (option) {
            return usage.Wrong("unknown option " + arg);
        } else if (WholeNumber(arg, 1, kMostCount, number)) {
            args.counts.push_back(static_cast<int>(number));
        } else {
            return usage.Wrong("a size is a whole number from 1 to " + std::to_string(kMostCount) + ", not " + arg);
        }
    }
    return kRun;
}

}  // namespace bench
