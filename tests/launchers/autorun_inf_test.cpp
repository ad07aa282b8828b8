// The command lines of autorun.inf's [autorun] section, in the encodings sticks carry.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "launchers/launchers.h"
#include "text/text.h"

namespace tarvalis {
namespace {

using Names = std::vector<std::string>;

Names Commands(const std::vector<std::uint8_t>& bytes) {
    Names out;
    for (const std::u16string& s : ReadAutorunCommands(bytes)) out.push_back(Utf16ToUtf8(s));
    return out;
}

std::vector<std::uint8_t> Bytes(const std::string& s) {
    return std::vector<std::uint8_t>(s.begin(), s.end());
}

std::vector<std::uint8_t> Utf16(const std::string& utf8, bool little) {
    std::vector<std::uint8_t> out =
        little ? std::vector<std::uint8_t>{0xFF, 0xFE} : std::vector<std::uint8_t>{0xFE, 0xFF};
    for (char16_t c : Utf8ToUtf16(utf8)) {
        std::uint8_t lo = static_cast<std::uint8_t>(c & 0xFF);
        std::uint8_t hi = static_cast<std::uint8_t>(c >> 8);
        out.push_back(little ? lo : hi);
        out.push_back(little ? hi : lo);
    }
    return out;
}

TEST(ReadAutorunCommands, KeysAndSections) {
    struct Case {
        const char* name;
        std::string text;
        Names commands;
    };
    const Case cases[] = {
        {"open",
         "[autorun]\r\nopen=sys\\x.exe\r\nicon=sys\\x.ico\r\nlabel=Stick\r\n",
         {"sys\\x.exe"}},
        {"shellexecute, with blanks around",
         "[AutoRun]\n  shellexecute = wscript.exe //e:vbscript x.txt  \n",
         {"wscript.exe //e:vbscript x.txt"}},
        // The Conficker-style file: every verb's command, in file order, any letter case.
        {"shell verbs",
         "[aUtOrUn]\r\n;garbage\r\nAction=Open folder to view files\r\n"
         "shell\\open\\command=rundll32.exe .\\RECYCLER\\jwgkvsq.vmx,ahaezedrn\r\n"
         "shell\\open\\Default=1\r\nsHeLl\\ExPlOrE\\CoMmAnD=rundll32.exe "
         ".\\RECYCLER\\jwgkvsq.vmx,ahaezedrn\r\n"
         "shell\\Открыть\\command=x.exe\r\nshell\\open=Open\r\nshell=open\r\nshell\\\\command=y."
         "exe\r\n",
         {"rundll32.exe .\\RECYCLER\\jwgkvsq.vmx,ahaezedrn",
          "rundll32.exe .\\RECYCLER\\jwgkvsq.vmx,ahaezedrn", "x.exe"}},
        {"quotes around the whole value go, those around the program stay",
         "[autorun]\nopen=\"sys\\a b.exe\"\nshellexecute=\"a b.exe\" \"arg\"\n",
         {"sys\\a b.exe", "\"a b.exe\" \"arg\""}},
        {"other sections and comments are not read",
         "open=before.exe\n[Content]\nopen=content.exe\n[autorun]\n; open=comment.exe\nopen=\n"
         "open=yes.exe\n[DeviceInstall]\nopen=no.exe\n",
         {"yes.exe"}},
        {"a processor's section",
         "[autorun.amd64]\nopen=x64.exe\n[autorunx]\nopen=no.exe\n",
         {"x64.exe"}},
        {"a section opened twice",
         "[autorun]\nopen=a.exe\n[x]\n[ autorun ]\nopen=b.exe\n",
         {"a.exe", "b.exe"}},
        {"no line end and a bare key", "[autorun]\nopen\nopen=last.exe", {"last.exe"}},
        {"empty", "", {}},
        {"a section never closed", "[autorun\nopen=x.exe\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Commands(Bytes(c.text)), c.commands);
    }
}

TEST(ReadAutorunCommands, Encodings) {
    const std::string text = "[autorun]\r\nopen=Папка\\x.exe\r\n";
    const Names expected = {"Папка\\x.exe"};
    EXPECT_EQ(Commands(Utf16(text, true)), expected);
    EXPECT_EQ(Commands(Utf16(text, false)), expected);
    std::vector<std::uint8_t> utf8 = {0xEF, 0xBB, 0xBF};
    for (char c : text) utf8.push_back(static_cast<std::uint8_t>(c));
    EXPECT_EQ(Commands(utf8), expected);
    // Without a mark, the bytes are Windows-1251: "Папка" is CF E0 EF EA E0.
    EXPECT_EQ(Commands(Bytes("[autorun]\r\nopen=\xCF\xE0\xEF\xEA\xE0\\x.exe\r\n")), expected);
    // UTF-16 cut at an odd byte loses only the half character.
    std::vector<std::uint8_t> odd = Utf16(text, true);
    odd.push_back(0x41);
    EXPECT_EQ(Commands(odd), expected);
}

TEST(ReadAutorunCommands, ReadsNoMoreThanTheCap) {
    std::string text = "[autorun]\n";
    text += std::string(70 * 1024, ';') + "\nopen=late.exe\n";
    EXPECT_TRUE(Commands(Bytes(text)).empty());
    std::string early = "[autorun]\nopen=early.exe\n" + std::string(70 * 1024, 'x');
    EXPECT_EQ(Commands(Bytes(early)), Names{"early.exe"});
}

}  // namespace
}  // namespace tarvalis
