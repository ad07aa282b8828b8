// The assembled seeds of the shortcut reader's fuzz corpus: one of each way a shortcut names
// what it runs, as the worms' decoys do.

#include <cstdio>
#include <fstream>
#include <string>

#include "launchers/shortcut_builder.h"

namespace {

using namespace tarvalis::lnk;

bool Write(const std::string& folder, const char* name, const Bytes& bytes) {
    std::ofstream out(folder + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_shortcut_corpus <folder>\n");
        return 2;
    }
    std::string folder = argv[1];
    bool ok = true;

    Spec vbsDecoy;
    vbsDecoy.items = {MyComputerItem(), DriveItem("C:\\"), FileItem("WINDOWS", u"Windows", true),
                      FileItem("system32", u"System32", true),
                      FileItem("cmd.exe", u"cmd.exe", false)};
    vbsDecoy.linkInfo = LinkInfo{"C:\\Windows\\System32\\cmd.exe", "", std::nullopt, u""};
    vbsDecoy.relativePath = u"..\\..\\..\\Windows\\System32\\cmd.exe";
    vbsDecoy.arguments = u"/c start x.vbs&start explorer \"Photos\"&exit";
    vbsDecoy.iconLocation = u"%SystemRoot%\\System32\\SHELL32.dll";
    ok &= Write(folder, "asm_vbs_decoy.lnk", Build(vbsDecoy));

    Spec ansi = vbsDecoy;
    ansi.unicode = false;
    ok &= Write(folder, "asm_vbs_decoy_ansi.lnk", Build(ansi));

    Spec holder;
    holder.environmentTarget = u"%windir%\\system32\\rundll32.exe";
    holder.arguments = u"~$WQG.FAT32,_ldr@16 desktop.ini RET TLB \"\"";
    holder.iconLocation = u"%SystemRoot%\\system32\\SHELL32.dll";
    holder.name = u"Removable Disk (8GB)";
    ok &= Write(folder, "asm_holder_rundll32_env.lnk", Build(holder));

    Spec unicodeInfo;
    unicodeInfo.linkInfo = LinkInfo{"E:\\?", "", u"E:\\\u00A0\\", u"\u0414\u043E\u043A.docx"};
    unicodeInfo.workingDirectory = u"E:\\\u00A0";
    ok &= Write(folder, "asm_linkinfo_unicode.lnk", Build(unicodeInfo));

    Spec idOnly;
    idOnly.items = {MyComputerItem(), DriveItem("E:\\"), FileItem("SYS", u"sys", true, 3),
                    FileItem("WINDOW~1.VBS", u"WindowsServices.vbs", false, 8)};
    idOnly.arguments = u"//B //E:VBScript";
    ok &= Write(folder, "asm_idlist_only.lnk", Build(idOnly));

    Spec wscript;
    wscript.relativePath = u".\\wscript.exe";
    wscript.arguments = u"//B //E:VBScript sys\\a.dat";
    wscript.workingDirectory = u"%~d0";
    ok &= Write(folder, "asm_relative_wscript.lnk", Build(wscript));

    return ok ? 0 : 1;
}
