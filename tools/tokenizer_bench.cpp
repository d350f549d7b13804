// Measures the tokenizer: reads a STEP file token by token, the way the
// parser's first pass does (tokens released after every statement), and
// prints the throughput.
//
//   tokenizer_bench FILE [RUNS]
// (ifc_bench --make-large SOURCE OUTPUT MEGABYTES makes a large file to measure.)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "ifc/core/io/StepTokenizer.h"
#include "tools/Arguments.h"
#include "tools/Stopping.h"

namespace {

int Quiet(std::string, std::wstring text, int) {
    std::wcerr << text << L"\n";
    return 0;
}

std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

}  // namespace

static int Run(int argc, char** argv) {
    const bench::Usage usage{"tokenizer_bench", "tokenizer_bench FILE [RUNS]   (ifc_bench --make-large makes a large file)"};
    if (argc == 2 && std::string(argv[1]) == "--help") return usage.Help();
    if (argc < 2 || argc > 3) return usage.Wrong(argc < 2 ? "no FILE given" : "too many arguments");
    long runs = 3;
    if (argc == 3 && !bench::WholeNumber(argv[2], 1, bench::kMostRuns, runs))
        return usage.Wrong("RUNS is a whole number from 1 to " + std::to_string(bench::kMostRuns) + ", not " + argv[2]);
    double best = 0;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        StepTokenizer tokenizer(Widen(argv[1]), 0xA00000, Quiet);
        if (!tokenizer.IsOpen()) {
            std::cerr << "cannot open " << argv[1] << "\n";
            return 1;
        }
        const int64_t size = tokenizer.stream->Size();
        uint64_t tokens = 0;
        for (;;) {
            Token* token = tokenizer.NextToken();
            const int type = token->GetType();
            if (type == kEndOfFileToken) break;
            ++tokens;
            if (type == kHeaderToken) delete token;
            if (type == kSemicolonToken) tokenizer.DeleteStatementTokens();
        }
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
