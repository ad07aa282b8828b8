#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarvalis {

enum class Command { Help, Version, List, Clean, Watch, Restore };

struct CommandLine {
    Command command = Command::Help;
    std::u16string drive;       // clean, restore: as given ("e:", "/media/stick")
    std::u16string quarantine;  // clean, watch: --quarantine DIR; restore: DIR
    bool hdd = false;
    bool now = false;
    bool json = false;
    bool dryRun = false;
    std::optional<int> removeFound;  // nothing: the stored setting
    std::optional<int> removeOfficeTemp;
};

struct ParsedCommandLine {
    std::optional<CommandLine> line;
    std::u16string error;  // the one line to print when there is no command line
};

// The arguments after the program name; errors in the current language.
ParsedCommandLine ParseCommandLine(const std::vector<std::u16string>& args);

// "E:" or "e", as the drive list gives a drive, or its root "E:\" (or "E:/"); the upper-case
// drive string, or nothing.
std::optional<std::u16string> DriveLetterOf(std::u16string_view text);

// The help, in the current language, made from the tables of commands and options.
std::u16string UsageText();

}  // namespace tarvalis
