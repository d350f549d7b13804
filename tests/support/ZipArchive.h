// Writes small zip archives for the tests of zipped inputs.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// Writes a zip archive holding these entries (name, content), in this order;
// false when the archive could not be written.
bool WriteZip(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& entries);

}  // namespace testsupport
