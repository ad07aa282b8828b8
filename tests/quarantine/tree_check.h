#pragma once

// What the quarantine and dry-run tests compare: a tree's state, the cleaner's JSON with what
// differs by nature between two runs taken out, and the check of a round trip.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli_process.h"

namespace tarvalis::test {

// Each entry under root: kind, bytes or link target, stored attributes, permissions and the
// modification time; withTimes false leaves out the times of folders.
std::map<std::string, std::string> TreeState(const std::filesystem::path& root,
                                             bool folderTimes = true);

// The JSON of a clean without its start time, serial, dry-run flag, carried-out flags and
// reasons: what a dry run and a real run of the same tree must share.
std::string Comparable(std::string json);

// Cleans the stick with the quarantine (and options), restores it, and checks that every
// deleted entry is back exactly (bytes, link target, attributes, permissions, times), that
// what stayed is as the clean left it, and that nothing else is there. The clean's JSON.
std::string CleanAndRestore(const std::filesystem::path& stick,
                            const std::filesystem::path& quarantine,
                            const std::filesystem::path& config,
                            const std::vector<std::string>& options,
                            const std::vector<std::string>& prefix = {});

// The setpriv prefix that runs the program as uid and gid 65534, for a test run as root.
std::vector<std::string> AsNobody();

}  // namespace tarvalis::test
