#pragma once

#include <string>

#include "cli/cli.h"
#include "cli/standard_output.h"
#include "cli/stop_switch.h"

namespace tarvalis {

// Cleans one drive ("E:") as the window's button does: the line's dry run or quarantine
// stacked over the drive's file system, the cleaner on a worker thread that `stop` reaches,
// the progress on a terminal, then the error lines and the report. The exit code.
int CleanOne(const CommandLine& line, CliPlatform& cli, StopSwitch& stop, StandardOutput& out,
             const std::u16string& drive);

}  // namespace tarvalis
