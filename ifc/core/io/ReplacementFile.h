// A file that takes the place of whatever stands at a path only once it is
// complete. It is written under a name of its own in the same folder (so the
// final rename never crosses file systems), committed to disk, and then
// renamed over the path in one step: a reader of the path sees the old file
// or the new one, never a part of either, and a write that fails or is
// cancelled leaves the old file as it was.
#pragma once

#include <string>

class ReplacementFile {
public:
    // Creates the temporary file beside finalPath; Ready tells whether it
    // could be made, Error why not.
    explicit ReplacementFile(std::wstring finalPath);
    // Removes the temporary file unless it was committed.
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    bool Ready() const { return !temporaryPath.empty(); }
    const std::wstring& TemporaryPath() const { return temporaryPath; }
    const std::wstring& FinalPath() const { return finalPath; }
    // Why the last step failed, in the system's words.
    const std::wstring& Error() const { return error; }

    // Commits the closed temporary file to disk and renames it over the
    // final path, giving it the permissions of the file it replaces. False
    // (the temporary file removed, the final path untouched) on failure.
    bool Commit();
    // Removes the temporary file; the final path is untouched.
    void Discard();

private:
    std::wstring finalPath;
    std::wstring temporaryPath;
    std::wstring error;
};
