// Measures the tokenizer: reads a STEP file token by token, the way the
// parser's first pass does (tokens released after every statement), and
// prints the throughput.
//
//   tokenizer_bench FILE [RUNS]
// (ifc_bench --make-large SOURCE OUTPUT MEGABYTES makes a large file to measure.)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ifc/core/io/NotWhole.h"
#include "ifc/core/io/StepTokenizer.h"
#include "ifc/core/services/Utilities.h"
#include "tools/Arguments.h"
#include "tools/LargeFile.h"
#include "tools/Stopping.h"

namespace {

// What the reader says of a file: it speaks of what keeps it from reading
// the file (one it cannot open, an archive entry whose data is damaged,
// memory run out), so its last word is the reason of the one line that
// refuses the file, as the parser refuses it. Every other word is printed.
struct Said {
    std::string key;
    std::wstring message;
};
std::vector<Said> said;
int HoldMessage(std::string key, std::wstring message, int) {
    said.push_back({std::move(key), std::move(message)});
    return 0;
}

// Prints what the reader said, but its last word where that is the reason
// of a refusal.
void PrintSaid(bool refused) {
    for (size_t at = 0; at + (refused ? 1 : 0) < said.size(); ++at)
        std::fprintf(stderr, "%s %s\n", said[at].key.c_str(), WideToUtf8(said[at].message).c_str());
}

// The line that refuses `input` for the reader's last word: why it could
// not open or read the file.
std::string Unread(const std::string& input) {
    if (said.empty()) return bench::Refusal("cannot read ", input, "");
    return bench::LoadRefusal("cannot read ", input, said.back().key, said.back().message);
}

}  // namespace

static int Run(int argc, char** argv) {
    const bench::Usage usage{"tokenizer_bench", "tokenizer_bench FILE [RUNS]   (ifc_bench --make-large makes a large file)"};
    const bench::CommandWords args(argc, argv);
    if (args.size() == 1 && args.OptionFirst("--help")) return usage.Help();
    if (args.size() < 1 || args.size() > 2) return usage.Wrong(args.size() < 1 ? "no FILE given" : "too many arguments");
    if (const std::string option = args.UnknownOption(0); !option.empty()) return usage.Wrong("unknown option " + option);
    long runs = 3;
    if (args.size() == 2 && !bench::WholeNumber(args[1], 1, bench::kMostRuns, runs))
        return usage.Wrong("RUNS is a whole number from 1 to " + std::to_string(bench::kMostRuns) + ", not " + args[1]);
    // The bytes given, as tarnwick takes a name: a model inside a container
    // ("project.pkz|model.ifc") is read from the container, which must be a
    // regular file (a FIFO would hold the run for ever).
    const std::string& input = args[0];
    const std::wstring path = PathToWide(input);
    double megabytes = 0;
    if (!bench::RegularFileMegabytes(PathFromWide(GetContainerPath(path)), input, megabytes)) return 1;
    double best = 0;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        said.clear();
        StepTokenizer tokenizer(path, 0xA00000, HoldMessage);
        if (!tokenizer.IsOpen()) {
            PrintSaid(true);
            bench::Say(Unread(input));
            return 1;
        }
        const int64_t size = tokenizer.stream->Size();
        // No bytes are no file's tokens: refused, as the loader refuses it.
        if (size == 0) {
            PrintSaid(false);
            bench::Say(bench::Refusal("cannot read ", input,
                                      bench::AsReason(WideToUtf8(NotWholeMessage(path, L"it is empty")))));
            return 1;
        }
        uint64_t tokens = 0;
        for (;;) {
            Token* token = tokenizer.NextToken();
            const int type = token->GetType();
            if (type == kEndOfFileToken) break;
            ++tokens;
            if (type == kHeaderToken) delete token;
            if (type == kSemicolonToken) tokenizer.DeleteStatementTokens();
        }
        // Data that could not be read whole (a damaged archive entry, a
        // read error, memory run out) is no file's tokens: the run is
        // refused, as the parser refuses it.
        if (tokenizer.aborted || tokenizer.stream->ReadFailed()) {
            PrintSaid(!said.empty());
            bench::Say(said.empty() ? bench::Refusal("cannot read ", input, "it could not be read whole")
                                    : Unread(input));
            return 1;
        }
        PrintSaid(false);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double mbPerSecond = static_cast<double>(size) / (1 << 20) / seconds;
        best = std::max(best, mbPerSecond);
        std::printf("run %d: %lld bytes, %llu tokens, %.3f s, %.1f MB/s\n", run + 1, static_cast<long long>(size),
                    static_cast<unsigned long long>(tokens), seconds, mbPerSecond);
    }
    std::printf("best: %.1f MB/s\n", best);
    return 0;
}

int main(int argc, char** argv) {
    return bench::RunBenchmark("tokenizer_bench", [&] { return Run(argc, argv); });
}
