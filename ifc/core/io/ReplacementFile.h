// A file that takes the place of whatever stands at a path only once it is
// complete. It is written under a name of its own in the same folder (so the
// final rename never crosses file systems), committed to disk, and then
// renamed over the path in one step: a reader of the path sees the old file
// or the new one, never a part of either, and a write that fails or is
// cancelled leaves the old file as it was.
#pragma once

#include <cstdint>
#include <string>

class ReplacementFile {
public:
    // Creates the temporary file beside finalPath, new and readable by the
    // user alone; Ready tells whether it could be made, Error why not.
    explicit ReplacementFile(std::wstring finalPath);
    // Removes the temporary file unless it was committed.
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // The path whose file is replaced: path itself, or the file a link
    // there leads to (a link at the path stays a link).
    static std::string ReplacedPath(const std::string& path);

    bool Ready() const { return !temporaryPath.empty(); }
    const std::wstring& TemporaryPath() const { return temporaryPath; }
    const std::wstring& FinalPath() const { return finalPath; }
    // The temporary file, open for writing until Commit or Discard. Write
    // through it (or a duplicate of it), never by the temporary path.
    int Descriptor() const { return descriptor; }
    // Why the last step failed, in the system's words.
    const std::wstring& Error() const { return error; }

    // Commits the temporary file to disk and renames it over the final path.
    // It takes the permissions of the file it replaces, and its owner and
    // group where the process may set them, as a copy onto the file would;
    // a new file gets the permissions of the user's file creation mask.
    // False (the temporary file removed, the final path untouched) on failure.
    bool Commit();
    // Removes the temporary file; the final path is untouched.
    void Discard();

    // How many files Commit has put in place at path in this process, path
    // as the caller named it (a link there not followed). Whoever leaves
    // the writing to other code of the process (the host, whose plugin
    // writes the merged file) tells from the count before and after whether
    // that write put its file there: what stands at the path may be another
    // program's, written there meanwhile.
    static uint64_t CommitsTo(const std::wstring& path);

    // Removes the temporary files of the process that are neither committed
    // nor discarded yet: for a program that ends on a stop it takes in a
    // thread of its own, while another thread may be writing one. From then
    // on no file is made or put in place (a later Commit fails), so that
    // what stands at a path once it returns is what the process leaves.
    static void RemoveUnfinished();

private:
    // Gives the temporary file what the file it replaces has, or a new
    // file's permissions when there is none.
    void TakeOverAttributes();
    void CloseDescriptor();

    std::wstring givenPath;  // as the caller named it, for CommitsTo
    std::wstring finalPath;
    std::wstring temporaryPath;
    std::wstring error;
    int descriptor = -1;
};
