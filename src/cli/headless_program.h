#pragma once

#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/headless_window_system.h"
#include "core/program.h"
#include "settings/settings.h"

namespace tarvalis {

// The core's program as every command of the command line runs it: over a window system with
// no windows, the system's volumes, registry and clock, the given file system (the drive's own,
// or the wrappers stacked over it), and the drive list the core's procedures read.
class HeadlessProgram {
  public:
    HeadlessProgram(CliPlatform& cli, FileSystem& files, const Settings& settings);
    HeadlessProgram(const HeadlessProgram&) = delete;
    HeadlessProgram& operator=(const HeadlessProgram&) = delete;

    // Fills the drive list as the window does when it opens.
    void ListDrives();
    // The drive list's entries ("FLASH - E:").
    std::vector<std::u16string> Entries();

    HeadlessWindowSystem windows;
    Program program;
};

// The settings of a command that only lists drives: the stored ones are the window's alone.
Settings ListingSettings(bool hdd);

}  // namespace tarvalis
