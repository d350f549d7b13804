// The list of cases a property test knows it still gets wrong, shared by
// the property tests: one a line, the case's key (a seed, a row's name, a
// schema and a seed), a tab, the 64-bit FNV-1a of the case's whole
// difference as 16 hex digits, a tab, the difference shortened for a
// reader with its newlines, tabs and backslashes escaped; lines starting
// with '#' are comments. A listed case is reported with the rest but not
// failed on where it shows just that whole difference; one that comes out
// right, or wrong otherwise (past the lines the list shows too), fails the
// test as an unlisted wrong one does, so that the list says what the merge
// does now. By hand:
//   BREVANT_PROPERTY_STRICT=1     fail on the listed cases too
//   BREVANT_PROPERTY_RECORD=FILE  add each wrong case to FILE in the list's
//                                 form
#pragma once

#include <map>
#include <string>

namespace testsupport::knownfailing {

// At most `lines` lines of a difference, and how many more there are.
std::string Shortened(const std::string& difference, size_t lines = 24);

// Newlines, tabs and backslashes as \n, \t and \\, and back.
std::string Escaped(const std::string& text);
std::string Unescaped(const std::string& text);

// The whole difference's 64-bit FNV-1a, as 16 hex digits: the shortened
// difference alone would pass a case that goes on to show other facts past
// its shown lines, as many as before.
std::string Digest(const std::string& whole);

// A listed case: what it was listed with.
struct Listed {
    std::string digest;  // of its whole difference
    std::string shown;   // its difference shortened, for a reader
};

// Whether a listed case shows just the whole difference it was listed with.
bool ShowsJust(const Listed& listed, const std::string& whole);

// A wrong case's line in the list, with its newline.
std::string ListLine(const std::string& key, const std::string& whole);

// One line of the list (no newline) into its key and what it lists; false
// where it is not in the list's form.
bool ReadListLine(const std::string& line, std::string& key, Listed& listed);

// What the list makes of one case.
struct Outcome {
    bool known = false;   // wrong, and listed with just this whole difference
    std::string failure;  // why the test fails on the case; empty where it does not
};

class KnownFailing {
public:
    // Reads the list at `file`; Error() says what could not be read.
    explicit KnownFailing(std::string file);
    const std::string& Error() const { return error_; }
    const std::string& File() const { return file_; }

    // Weighs the case `key` whose whole difference is `whole` (empty where
    // it comes out right), adding it to BREVANT_PROPERTY_RECORD's file where
    // it is wrong. A failure starts with `described` (the case, for a
    // reader), then says what is wrong: `said` where the case is not
    // listed or the run is strict, its shortened difference and the list's
    // where the list says it shows another.
    Outcome Weigh(const std::string& key, const std::string& whole, const std::string& described,
                  const std::string& said) const;

private:
    std::string file_, error_;
    std::map<std::string, Listed> list_;
};

}  // namespace testsupport::knownfailing
