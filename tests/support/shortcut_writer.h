#pragma once

#include <string>

namespace tarvalis::test {

// The fields of a shortcut that a worm sets. Empty ones are left out of the file.
struct ShortcutSpec {
    std::u16string target = {};  // LinkInfo's local base path ("C:\Windows\System32\cmd.exe")
    std::u16string arguments = {};
    std::u16string workingDirectory = {};
    std::u16string relativePath = {};
    std::u16string iconLocation = {};
    bool unicode = true;  // StringData in UTF-16 (the shell's way) or in the ANSI code page
};

// A minimal Windows shortcut (MS-SHLLINK) as the format's documentation lays it out: the
// header, LinkInfo with a VolumeID and the local base path (also in Unicode when the path is
// not ASCII), and StringData; no ID list, no extra block. Portable: the Linux and the Windows
// tests lay out the same bytes.
std::string ShortcutBytes(const ShortcutSpec& spec);

}  // namespace tarvalis::test
