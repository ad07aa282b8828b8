#pragma once

#include <string>

#include "cli/cli.h"
#include "cli/standard_output.h"
#include "platform/stop_request.h"

namespace tarvalis {

// Cleans one drive ("E:") as the window's button does: the line's dry run or quarantine
// stacked over the drive's file system, the cleaner that `stop` reaches (on a worker thread
// while a terminal shows its progress), then the error lines and the report. The exit code.
int CleanOne(const CommandLine& line, CliPlatform& cli, StopRequest& stop, StandardOutput& out,
             const std::u16string& drive);

}  // namespace tarvalis
