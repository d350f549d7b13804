// Resource checks run while a file is read: a memory report to the console
// and the log, and a check that the disk being written still has room.
#pragma once

#include <string>

// Writes the memory status to the standard output and a summary to the log.
void ReportMemoryStatus();
// Free space in whole GiB of the file system holding folder (the current
// folder when empty). Raises std::filesystem::filesystem_error ("space") when
// the query fails.
int FreeDiskSpaceGiB(const std::wstring& folder = std::wstring());
// True when at least 5 GiB are free; otherwise shows an error box naming
// the folder and its free space, writes the same to the log (which is then
// kept, as after any reported message), sets quietLevel to 2 (cancelled)
// and returns false. Passes on the error of FreeDiskSpaceGiB.
bool CheckDiskSpace(const std::wstring& folder = std::wstring());

constexpr int MinimumFreeDiskGiB = 5;
