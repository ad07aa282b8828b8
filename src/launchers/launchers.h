#pragma once

// What a decoy shortcut or an autorun.inf on a stick launches. Portable readers of a
// stranger's files: no platform call, no file-system access, every size checked against the
// bytes given. The cleaner decides what to do with the names they yield.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvalis {

// The fields of a Windows shortcut (.lnk) that say what it runs. Empty when absent.
struct Shortcut {
    // The target as the shell would resolve it: the file-system path spelled by the ID list's
    // items when all of them carry their long Unicode names, else LinkInfo's LocalBasePath +
    // CommonPathSuffix (Unicode form preferred), else the ID list's path of short names or
    // its last item's name, else the relative path. Empty when nothing names a file.
    std::u16string target;
    std::u16string relativePath;
    std::u16string workingDirectory;
    std::u16string arguments;
    std::u16string iconLocation;
    // The environment-variables block's target (Unicode form preferred), unexpanded.
    std::u16string environmentTarget;
    // The sources target is chosen from: LinkInfo's path, and the ID list's (a drive and the
    // file entries after it, else the last item's name when it is a file entry).
    std::u16string localPath;
    std::u16string idListPath;
    std::u16string description;  // the NAME_STRING, which the shell shows as the comment
};

// Nothing when the bytes are not a shortcut (wrong header size or class id) or are cut short
// before the header ends; a structure cut short later leaves the fields read so far.
std::optional<Shortcut> ReadShortcut(std::span<const std::uint8_t> bytes);

// The command lines of autorun.inf's [autorun] section (any letter case, ANSI or UTF-16 with
// a byte-order mark): the values of open, shellexecute and shell\<verb>\command, in file
// order. icon and label are not run and are not returned.
std::vector<std::u16string> ReadAutorunCommands(std::span<const std::uint8_t> bytes);

// The files on the stick that a command line runs, and those it merely opens. Each is a
// drive-relative path, backslash-separated, without a leading backslash ("sys\x.vbs"): a
// drive letter, "\", ".\", "%cd%" and "%~d0" are taken as this stick's root (its letter
// changes from PC to PC). A name that would climb above the root ("..") is dropped; a program
// of the system (cmd.exe, wscript.exe, ...) is not on the stick and is not listed.
struct LaunchedFiles {
    std::vector<std::u16string> run;
    std::vector<std::u16string> opened;  // what explorer or start only opens (a folder, a document)
};

// program: the shortcut's target or the first word of an autorun value; arguments: the rest;
// workingDirectory: the shortcut's, used for names without a folder (may be empty).
LaunchedFiles ResolveLaunch(std::u16string_view program, std::u16string_view arguments,
                            std::u16string_view workingDirectory);
// An autorun.inf value or any whole command line: its first word is the program.
LaunchedFiles ResolveCommandLine(std::u16string_view commandLine);

}  // namespace tarvalis
