#include "tests/support/KnownFailing.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace testsupport::knownfailing {

namespace {

bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

}  // namespace

std::string Shortened(const std::string& difference, size_t lines) {
    std::istringstream in(difference);
    std::string line, out;
    size_t count = 0;
    while (std::getline(in, line))
        if (count++ < lines) out += line + "\n";
    if (count > lines) out += "... (" + std::to_string(count - lines) + " more)\n";
    return out;
}

std::string Escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else out += c;
    }
    return out;
}

std::string Unescaped(const std::string& text) {
    std::string out;
    for (size_t k = 0; k < text.size(); ++k) {
        if (text[k] != '\\' || k + 1 == text.size()) {
            out += text[k];
            continue;
        }
        const char next = text[++k];
        out += next == 'n' ? '\n' : next == 't' ? '\t' : next;
    }
    return out;
}

std::string Digest(const std::string& whole) {
    uint64_t hash = 14695981039346656037ull;
    for (const unsigned char c : whole) hash = (hash ^ c) * 1099511628211ull;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return hex;
}

bool ShowsJust(const Listed& listed, const std::string& whole) { return listed.digest == Digest(whole); }

std::string ListLine(const std::string& key, const std::string& whole) {
    return key + "\t" + Digest(whole) + "\t" + Escaped(Shortened(whole)) + "\n";
}

bool ReadListLine(const std::string& line, std::string& key, Listed& listed) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos || tab == 0 || line.size() < tab + 18 || line[tab + 17] != '\t') return false;
    listed.digest = line.substr(tab + 1, 16);
    if (listed.digest.find_first_not_of("0123456789abcdef") != std::string::npos) return false;
    key = line.substr(0, tab);
    listed.shown = Unescaped(line.substr(tab + 18));
    return true;
}

KnownFailing::KnownFailing(std::string file) : file_(std::move(file)) {
    std::ifstream in(file_, std::ios::binary);
    if (!in) error_ = "cannot read " + file_;
    std::string line, key;
    Listed listed;
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty() || line[0] == '#') continue;
        if (!ReadListLine(line, key, listed) || !list_.emplace(key, listed).second)
            error_ += file_ + ":" + std::to_string(number) +
                      ": not a key, a tab, its digest, a tab and its difference, or one listed twice\n";
    }
}

Outcome KnownFailing::Weigh(const std::string& key, const std::string& whole, const std::string& described,
                            const std::string& said) const {
    const auto found = list_.find(key);
    const Listed* listed = found == list_.end() ? nullptr : &found->second;
    Outcome outcome;
    if (whole.empty()) {
        if (listed) outcome.failure = described + "\nmerges right, but " + file_ + " lists it";
        return outcome;
    }
    if (const char* record = std::getenv("BREVANT_PROPERTY_RECORD"); record && *record)
        std::ofstream(record, std::ios::binary | std::ios::app) << ListLine(key, whole);
    outcome.known = listed && ShowsJust(*listed, whole);
    if (listed && !outcome.known)
        outcome.failure = described + "\n" + Shortened(whole) + "(digest " + Digest(whole) + ") where " + file_ +
                          " lists it as\n" + listed->shown + "(digest " + listed->digest + ")";
    else if (Set("BREVANT_PROPERTY_STRICT") || !outcome.known)
        outcome.failure = described + "\n" + said;
    return outcome;
}

}  // namespace testsupport::knownfailing
