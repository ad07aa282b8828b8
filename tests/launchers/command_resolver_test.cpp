// What command lines from decoy shortcuts and autorun.inf files run and open on the stick.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launchers/launchers.h"
#include "text/text.h"

namespace tarvalis {
namespace {

using Names = std::vector<std::string>;

Names Utf8(const std::vector<std::u16string>& list) {
    Names out;
    for (const std::u16string& s : list) out.push_back(Utf16ToUtf8(s));
    return out;
}

struct Case {
    const char* line;
    Names run;
    Names opened;
};

void Check(const Case& c, const LaunchedFiles& got) {
    EXPECT_EQ(Utf8(got.run), c.run);
    EXPECT_EQ(Utf8(got.opened), c.opened);
}

// What a bare name without an extension may be after cmd's and start's search.
Names operator+(Names a, const Names& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Names Searched(const std::string& name) {
    Names out;
    for (const char* ext : {"com", "exe", "bat", "cmd", "vbs", "vbe", "js", "jse", "wsf", "wsh"})
        out.push_back(name + "." + ext);
    return out;
}

TEST(ResolveCommandLine, WormCommandLines) {
    const Case cases[] = {
        // The VBS shortcut worms (Jenxcus/Dunihi family): one decoy per hidden root entry.
        {R"(cmd.exe /c start x.vbs&start explorer "Photos"&exit)", {"x.vbs"}, {"Photos"}},
        {R"(C:\Windows\system32\cmd.exe /C start "" "sys\a b.vbs" && start explorer "Мои фото" & exit)",
         {"sys\\a b.vbs"},
         {"Мои фото"}},
        {R"(%ComSpec% /c "start WindowsServices.vbs & explorer "Доклад.docx"")",
         {"WindowsServices.vbs"},
         {"Доклад.docx"}},
        // The holder-folder worms: rundll32 on a hidden file, explorer on the blank folder.
        {R"(%windir%\system32\rundll32.exe ~$WQG.FAT32,_ldr@16 desktop.ini RET TLB "")",
         {"~$WQG.FAT32"},
         {}},
        {R"(rundll32.exe "RECYCLER\S-1-5-21\jwgkvsq.vmx",ahaezedrn)",
         {"RECYCLER\\S-1-5-21\\jwgkvsq.vmx"},
         {}},
        {"cmd /c start rundll32 .\\\xC2\xA0\\dll,Run & start explorer \"\xC2\xA0\"",
         {"\xC2\xA0\\dll.dll"},
         {"\xC2\xA0"}},
        // Script hosts run their script whatever its extension.
        {R"(wscript //B //E:VBScript sys\a.dat)", {"sys\\a.dat"}, {}},
        {R"(wscript.exe //e:vbscript x.txt)", {"x.txt"}, {}},
        {R"(C:\WINDOWS\System32\cscript.exe //nologo "%~d0\data\run.log" arg1)",
         {"data\\run.log"},
         {}},
        {R"(mshta.exe "\sys\page.htm")", {"sys\\page.htm"}, {}},
        {R"(mshta vbscript:Execute("CreateObject(""WScript.Shell"").Run ""x.exe""")(window.close))",
         {},
         {}},
        {R"(powershell.exe -NoP -ExecutionPolicy Bypass -w hidden -File "E:\ps\a.ps1" -x 1)",
         {"ps\\a.ps1"},
         {}},
        {R"(powershell -ep bypass -f .\b.ps1)", {"b.ps1"}, {}},
        {R"(powershell -Command "& .\c.ps1")", {}, {}},
        {R"(msiexec /q /i "setup\x.msi")", {"setup\\x.msi"}, {}},
        {R"(msiexec /y lib)", {"lib.dll"}, {}},
        {R"(regsvr32 /s /n /u /i:sys\x.sct scrobj.dll)", {"sys\\x.sct"}, {}},
        {R"(regsvr32.exe /s hidden\x.ocx)", {"hidden\\x.ocx"}, {}},
        {R"(rundll32 shell32.dll,ShellExec_RunDLL sys\x.exe)", {"sys\\x.exe"}, {}},
        {R"(rundll32 url.dll,FileProtocolHandler readme.txt)", {}, {"readme.txt"}},
        {R"(rundll32.exe shell32.dll,Control_RunDLL sys\a.cpl,@0)", {"sys\\a.cpl"}, {}},
        // The program itself on the stick, whatever letter the worm saw it under.
        {R"(open.exe)", {"open.exe"}, {}},
        {R"(E:\RECYCLER\S-1-5-21-1482476501\autorun.exe /s)",
         {"RECYCLER\\S-1-5-21-1482476501\\autorun.exe"},
         {}},
        {R"("Z:\sys dir\x.scr")", {"sys dir\\x.scr"}, {}},
        {R"(\sys\x.com)", {"sys\\x.com"}, {}},
        {R"(.\x.pif)", {"x.pif"}, {}},
        {R"(./sys/x.exe)", {"sys\\x.exe"}, {}},
        {R"(%cd%\x.exe)", {"x.exe"}, {}},
        // cmd's old /r for /c, switches run together, and a noisy /r word before the real one
        // (Raspberry Robin's shortcuts, Red Canary's write-up).
        {R"(cmd.exe /RS39 /Q/R C:\WINDOWS\system32\cmd.exe<Nn.usb)", {"Nn.usb"}, {}},
        {R"(cmd /q/r start x.vbs)", {"x.vbs"}, {}},
        {R"(cmd /r x.bat)", {"x.bat"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Check(c, ResolveCommandLine(Utf8ToUtf16(c.line)));
    }
}

TEST(ResolveCommandLine, CmdLines) {
    const Case cases[] = {
        // Each command of the line, at & && || |, quotes respected.
        {R"(cmd /c a.bat && b.cmd || c.exe | d.vbs)", {"a.bat", "b.cmd", "c.exe", "d.vbs"}, {}},
        {R"(cmd /c start "a&b.vbs")", {}, {}},  // the quoted word is start's title
        {R"(cmd /c start "" "a&b.vbs")", {"a&b.vbs"}, {}},
        {R"(cmd /c echo a^&start b.vbs)", {}, {}},
        {R"(cmd /c echo x & start /b /min /wait c.js)", {"c.js"}, {}},
        {R"(cmd /c start /d sys x.exe)", {"x.exe"}, {}},
        {R"(cmd /c start /d sys wscript y.vbs)", {"sys\\y.vbs"}, {}},
        {R"(cmd /q /d /c "cd sys & start x.vbs & cd .. & start y.vbs")",
         {"sys\\x.vbs", "y.vbs"},
         {}},
        {R"(cmd /c pushd data & z.bat & popd & w.bat)", {"data\\z.bat", "w.bat"}, {}},
        {R"(cmd /c cd %temp% & start x.vbs)", {}, {}},
        {R"(cmd /c cd %temp% & E: & start x.vbs)", {"x.vbs"}, {}},
        {R"(cmd /c call sys\x.bat)", {"sys\\x.bat"}, {}},
        {R"(cmd /k @x.exe >nul 2>&1)", {"x.exe"}, {}},
        {R"(cmd /c (start x.vbs))", {"x.vbs"}, {}},
        {R"(cmd /cstart x.vbs)", {"x.vbs"}, {}},
        // Nested cmd and start.
        {R"(cmd /c start cmd /c "start sys\a.vbs & explorer Docs")", {"sys\\a.vbs"}, {"Docs"}},
        {R"(cmd /c start /min cmd /k wscript //B "z.jse")", {"z.jse"}, {}},
        // Input: cmd running the commands of a file; sort only reads its input.
        {R"(cmd /c cmd < sys\cmds.txt)", {"sys\\cmds.txt"}, {}},
        {R"(cmd /c <sys\cmds.txt)", {"sys\\cmds.txt"}, {}},
        {R"(cmd /c sort < list.txt > out.txt)", {}, {}},
        {R"(cmd /c "wscript <x.vbs")", {}, {}},
        // Opened, not run: folders and documents.
        {R"(cmd /c start Docs)", {}, {"Docs"}},
        {R"(cmd /c start sys\x & .\y)", Searched("sys\\x") + Searched("y"), {"sys\\x", "y"}},
        {R"(cmd /c start report.docx)", {}, {"report.docx"}},
        {R"(cmd /c start explorer "x.vbs")", {"x.vbs"}, {}},
        {R"(explorer /e,/root,"Photos")", {}, {"Photos"}},
        {R"(explorer.exe /select,"sys\a.jpg")", {}, {"sys\\a.jpg"}},
        {R"(explorer "%~d0\Фото")", {}, {"Фото"}},
        // Built-ins and cmd without /c run nothing.
        {R"(cmd /c attrib -h -s * & del x.exe & exit)", {}, {}},
        {R"(cmd x.bat)", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Check(c, ResolveCommandLine(Utf8ToUtf16(c.line)));
    }
}

TEST(ResolveCommandLine, NamesOffTheStickAreDropped) {
    const Case cases[] = {
        // Windows' own programs, bare or in the Windows folder on any letter.
        {R"(cmd.exe)", {}, {}},
        {R"(notepad.exe readme.txt)", {}, {}},
        {R"(D:\Windows\System32\evil.exe)", {}, {}},
        {R"("C:\Program Files\App\app.exe")", {}, {}},
        // A program named like a system one but in a folder of the stick is the stick's.
        {R"(E:\cmd.exe /c start x.vbs)", {"cmd.exe"}, {}},
        {R"(sys\wscript.exe y.vbs)", {"sys\\wscript.exe"}, {}},
        // Climbing above the root, other machines, variables whose value is not known.
        {R"(..\x.exe)", {}, {}},
        {R"(sys\..\..\x.exe)", {}, {}},
        {R"(sys\..\x.exe)", {"x.exe"}, {}},
        {R"(\\server\share\x.exe)", {}, {}},
        {R"(\\?\E:\x.exe)", {}, {}},
        {R"(%APPDATA%\x.exe)", {}, {}},
        {R"(%windir%\explorer.exe %USERPROFILE%\Desktop)", {}, {}},
        {R"(wscript %temp%\x.vbs)", {}, {}},
        {R"(wscript C:x:y.vbs)", {}, {}},
        {R"(wscript "a*b.vbs")", {}, {}},
        // Trailing dots and spaces go, as Windows drops them.
        {R"(wscript "x.vbs. ")", {"x.vbs"}, {}},
        {"", {}, {}},
        {"   ", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Check(c, ResolveCommandLine(Utf8ToUtf16(c.line)));
    }
}

TEST(ResolveLaunch, WorkingDirectory) {
    struct LaunchCase {
        const char* program;
        const char* arguments;
        const char* workingDirectory;
        Names run;
        Names opened;
    };
    const LaunchCase cases[] = {
        {R"(C:\Windows\System32\cmd.exe)",
         R"(/c start x.vbs&start explorer "Photos"&exit)",
         "",
         {"x.vbs"},
         {"Photos"}},
        {R"(C:\Windows\System32\cmd.exe)", "/c start x.vbs", R"(F:\sys)", {"sys\\x.vbs"}, {}},
        {R"(C:\Windows\System32\cmd.exe)", "/c start x.vbs", "F:\\", {"x.vbs"}, {}},
        {R"(C:\Windows\System32\cmd.exe)", "/c start x.vbs", "%~d0", {"x.vbs"}, {}},
        {R"(C:\Windows\System32\cmd.exe)", "/c start x.vbs", "%TEMP%", {}, {}},
        // The Windows folder as the working folder: a bare name there is the PC's.
        {R"(C:\Windows\System32\cmd.exe)", "/c start x.vbs", R"(C:\Windows\System32)", {}, {}},
        {R"(%windir%\system32\rundll32.exe)",
         "~$WQG.FAT32,_ldr@16 desktop.ini",
         "",
         {"~$WQG.FAT32"},
         {}},
        // A shortcut to the stick's own file or folder: run or opened by its kind.
        {R"(E:\setup.exe)", "", "E:\\", {"setup.exe"}, {}},
        {R"(E:\doc.docx)", "", "", {}, {"doc.docx"}},
        {R"(E:\doc.ps1)", "", "", {}, {"doc.ps1"}},
        {"x.exe", "", "data", {"data\\x.exe"}, {}},
    };
    for (const LaunchCase& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.arguments + " in " + c.workingDirectory);
        LaunchedFiles got = ResolveLaunch(Utf8ToUtf16(c.program), Utf8ToUtf16(c.arguments),
                                          Utf8ToUtf16(c.workingDirectory));
        EXPECT_EQ(Utf8(got.run), c.run);
        EXPECT_EQ(Utf8(got.opened), c.opened);
    }
}

TEST(ResolveCommandLine, EachNameOnceWhateverItsCase) {
    LaunchedFiles got = ResolveCommandLine(u"cmd /c start X.vbs & start x.VBS & start x.vbs");
    EXPECT_EQ(Utf8(got.run), Names{"X.vbs"});
}

TEST(ResolveCommandLine, DeepNestingStopsWithoutCrashing) {
    std::u16string line = u"cmd /c x0.bat";
    for (int i = 1; i < 200; ++i) line = u"cmd /c start " + line;
    LaunchedFiles got = ResolveCommandLine(line);
    EXPECT_TRUE(got.run.empty());
    // Within the limit the innermost program is still found.
    got = ResolveCommandLine(u"cmd /c start cmd /c start cmd /c x.bat");
    EXPECT_EQ(Utf8(got.run), Names{"x.bat"});
}

}  // namespace
}  // namespace tarvalis
