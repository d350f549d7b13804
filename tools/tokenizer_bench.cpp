// Measures the tokenizer: reads a STEP file token by token, the way the
// parser's first pass does (tokens released after every statement), and
// prints the throughput.
//
//   tokenizer_bench FILE [RUNS]
//   tokenizer_bench --make-large SOURCE OUTPUT MEGABYTES
//       writes OUTPUT: SOURCE's header, then SOURCE's data section repeated
//       (instance numbers shifted per copy) until about MEGABYTES, then the end.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "StepTokenizer.h"

namespace {

int Quiet(std::string, std::wstring text, int) {
    std::wcerr << text << L"\n";
    return 0;
}

std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Shifts every "#n" of a data section by offset.
std::string ShiftNumbers(const std::string& data, unsigned long offset) {
    std::string out;
    out.reserve(data.size() + data.size() / 8);
    bool inString = false;
    for (size_t i = 0; i < data.size(); ++i) {
        const char c = data[i];
        if (c == '\'') inString = !inString;
        if (c == '#' && !inString) {
            size_t j = i + 1;
            unsigned long value = 0;
            while (j < data.size() && data[j] >= '0' && data[j] <= '9') value = value * 10 + (data[j++] - '0');
            if (j > i + 1) {
                out += '#';
                out += std::to_string(value + offset);
                i = j - 1;
                continue;
            }
        }
        out += c;
    }
    return out;
}

int MakeLarge(const char* source, const char* output, long megabytes) {
    std::ifstream in(source, std::ios::binary);
    if (!in) {
        std::cerr << "cannot read " << source << "\n";
        return 1;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    const size_t dataStart = text.find("DATA;");
    const size_t dataEnd = text.rfind("ENDSEC;");
    if (dataStart == std::string::npos || dataEnd == std::string::npos || dataEnd < dataStart) {
        std::cerr << "no data section in " << source << "\n";
        return 1;
    }
    const std::string head = text.substr(0, dataStart + 5);
    const std::string data = text.substr(dataStart + 5, dataEnd - dataStart - 5);
    unsigned long highest = 0;
    for (size_t i = data.find('#'); i != std::string::npos; i = data.find('#', i + 1)) {
        highest = std::max(highest, std::strtoul(data.c_str() + i + 1, nullptr, 10));
    }
    std::ofstream out(output, std::ios::binary);
    out << head;
    const size_t target = static_cast<size_t>(megabytes) << 20;
    size_t written = head.size();
    for (unsigned long copy = 0; written < target; ++copy) {
        const std::string shifted = ShiftNumbers(data, copy * highest);
        out << shifted;
        written += shifted.size();
    }
    out << "ENDSEC;\nEND-ISO-10303-21;\n";
    std::cout << "wrote " << written << " bytes to " << output << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 5 && std::string(argv[1]) == "--make-large") return MakeLarge(argv[2], argv[3], std::atol(argv[4]));
    if (argc < 2) {
        std::cerr << "usage: tokenizer_bench FILE [RUNS] | --make-large SOURCE OUTPUT MEGABYTES\n";
        return 2;
    }
    const int runs = argc >= 3 ? std::max(1, std::atoi(argv[2])) : 3;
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
