#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/host_files.h"
#include "platform/registry_api.h"
#include "platform/system.h"
#include "platform/volumes.h"

namespace tarvalis {

// The exit codes of the command-line program.
inline constexpr int kExitDone = 0;
inline constexpr int kExitNoMedia = 1;  // no media, or the drive cannot be read
inline constexpr int kExitUsage = 2;
// The clean ended, but something it set out to remove or reset is still there.
inline constexpr int kExitLeftBehind = 3;
// Standard output or error could not be written (a full disk, a closed stream).
inline constexpr int kExitOutputFailed = 1;
inline constexpr int kExitStopped = 130;

// The system under the command-line program; the window system it makes itself.
struct CliPlatform {
    Volumes& volumes;
    FileSystem& files;
    RegistryApi& registry;
    System& system;
    Console& console;
    HostFiles& host;
};

// Runs one parsed command line to its end and returns the exit code. The drive of `clean`
// must be a drive string by now ("E:"): a folder is the entry point's to present as a drive.
int RunCommandLine(const CommandLine& line, CliPlatform& cli);

// Prints the one error line of the program ("tarvalis-cli: ...").
void ReportError(Console& console, std::u16string_view text);

std::u16string VersionText();
// "tarvalis 1.93" and the like, for any of the programs.
std::u16string ProgramVersionText(std::u16string_view program);

// What a window program prints for --help or --version instead of opening its window; nothing
// for any other command line.
std::optional<std::u16string> WindowProgramAnswer(std::u16string_view program,
                                                  const std::vector<std::u16string>& args);

}  // namespace tarvalis
