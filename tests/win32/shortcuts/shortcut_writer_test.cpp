// Shortcuts as a real Windows shell writes them: Wine's IShellLinkW saved through
// IPersistFile, to targets on the test stick and in Windows, by path and by ID list. The
// reader built for Windows reads each back; its fields go beside each file as JSON for the
// liblnk check that follows on the host.

#include "platform/win32/windows_api.h"

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "launchers/launchers.h"
#include "support/shortcut_fields.h"
#include "text/text.h"
#include "win32/wine_drives.h"

namespace tarvalis {
namespace {

namespace wine = test::wine;

std::u16string U16(const std::wstring& s) {
    return std::u16string(s.begin(), s.end());
}

struct Written {
    std::wstring path;
    std::optional<Shortcut> read;
};

class WineShortcuts : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        stick_ = std::wstring(wine::kLabelledDrive) + L"\\";
        wine::EmptyFolder(stick_);
        const char* out = std::getenv("TARVALIS_SHORTCUT_OUT");
        ASSERT_NE(out, nullptr) << "TARVALIS_SHORTCUT_OUT names the folder for the shortcuts";
        out_ = wine::WindowsPathOf(out);
        ASSERT_TRUE(wine::MakeFolder(out_));
    }
    void TearDown() override { CoUninitialize(); }

    // Writes name.lnk in the output folder; target by path, or by ID list when byIdList.
    Written Save(const std::wstring& name, const std::wstring& target, bool byIdList,
                 const std::wstring& arguments, const std::wstring& workingDirectory,
                 const std::wstring& icon, const std::wstring& description) {
        Written w;
        w.path = out_ + L"\\" + name + L".lnk";
        DeleteFileW(w.path.c_str());
        IShellLinkW* link = nullptr;
        EXPECT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                               IID_IShellLinkW, reinterpret_cast<void**>(&link))));
        if (!link) return w;
        if (byIdList) {
            PIDLIST_ABSOLUTE pidl = ILCreateFromPathW(target.c_str());
            EXPECT_NE(pidl, nullptr);
            EXPECT_TRUE(SUCCEEDED(link->SetIDList(pidl)));
            ILFree(pidl);
        } else {
            EXPECT_TRUE(SUCCEEDED(link->SetPath(target.c_str())));
        }
        if (!arguments.empty()) link->SetArguments(arguments.c_str());
        if (!workingDirectory.empty()) link->SetWorkingDirectory(workingDirectory.c_str());
        if (!icon.empty()) link->SetIconLocation(icon.c_str(), 3);
        if (!description.empty()) link->SetDescription(description.c_str());
        IPersistFile* file = nullptr;
        EXPECT_TRUE(
            SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))));
        if (file) {
            EXPECT_TRUE(SUCCEEDED(file->Save(w.path.c_str(), TRUE)));
            file->Release();
        }
        link->Release();

        std::ifstream in(w.path.c_str(), std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
        EXPECT_FALSE(bytes.empty());
        w.read = ReadShortcut(bytes);
        EXPECT_TRUE(w.read) << "not read as a shortcut";
        WriteManifest(w);
        return w;
    }

    void WriteManifest(const Written& w) {
        std::wstring json = w.path.substr(0, w.path.size() - 4) + L".json";
        EXPECT_TRUE(wine::WriteFile(json, test::ShortcutFieldsJson(w.read)));
    }

    std::wstring stick_;
    std::wstring out_;
};

TEST_F(WineShortcuts, DecoyRunningCmd) {
    Written w = Save(L"decoy_cmd", L"C:\\windows\\system32\\cmd.exe", false,
                     L"/c start x.vbs&start explorer \"Photos\"&exit", L"",
                     L"%SystemRoot%\\System32\\SHELL32.dll", L"");
    ASSERT_TRUE(w.read);
    EXPECT_TRUE(EqualsIgnoreCase(w.read->target, u"C:\\windows\\system32\\cmd.exe"))
        << Utf16ToUtf8(w.read->target);
    EXPECT_EQ(w.read->arguments, u"/c start x.vbs&start explorer \"Photos\"&exit");
    EXPECT_EQ(w.read->iconLocation, u"%SystemRoot%\\System32\\SHELL32.dll");
    LaunchedFiles f = ResolveLaunch(w.read->target, w.read->arguments, w.read->workingDirectory);
    EXPECT_EQ(f.run, std::vector<std::u16string>{u"x.vbs"});
    EXPECT_EQ(f.opened, std::vector<std::u16string>{u"Photos"});
}

TEST_F(WineShortcuts, FilesOnTheStickByPathAndByIdList) {
    ASSERT_TRUE(wine::WriteFile(stick_ + L"sys\\x.vbs", "WScript.Echo 1"));
    ASSERT_TRUE(wine::WriteFile(stick_ + L"\u0414\u043e\u043a\u0443\u043c\u0435\u043d\u0442\u044b\\"
                                         L"\u043e\u0442\u0447\u0451\u0442.docx",
                                "doc"));
    ASSERT_TRUE(wine::MakeFolder(stick_ + L"\u00a0"));
    struct Case {
        const wchar_t* name;
        std::wstring target;
        bool byIdList;
        const wchar_t* workingDirectory;
        std::vector<std::u16string> run, opened;
    };
    const std::wstring docs = stick_ +
                              L"\u0414\u043e\u043a\u0443\u043c\u0435\u043d\u0442\u044b\\"
                              L"\u043e\u0442\u0447\u0451\u0442.docx";
    const Case cases[] = {
        {L"stick_script", stick_ + L"sys\\x.vbs", false, L"E:\\sys", {u"sys\\x.vbs"}, {}},
        {L"stick_script_idlist", stick_ + L"sys\\x.vbs", true, L"", {u"sys\\x.vbs"}, {}},
        {L"stick_document", docs, false, L"", {}, {U16(docs.substr(3))}},
        {L"stick_document_idlist", docs, true, L"", {}, {U16(docs.substr(3))}},
        {L"stick_blank_folder", stick_ + L"\u00a0", false, L"", {}, {u"\u00a0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(U16(c.name)));
        Written w = Save(c.name, c.target, c.byIdList, L"", c.workingDirectory, L"", L"");
        ASSERT_TRUE(w.read);
        EXPECT_TRUE(EqualsIgnoreCase(w.read->target, U16(c.target))) << Utf16ToUtf8(w.read->target);
        EXPECT_EQ(w.read->workingDirectory, U16(c.workingDirectory));
        LaunchedFiles f =
            ResolveLaunch(w.read->target, w.read->arguments, w.read->workingDirectory);
        EXPECT_EQ(f.run, c.run);
        EXPECT_EQ(f.opened, c.opened);
    }
}

TEST_F(WineShortcuts, HolderDecoyRunningRundll32) {
    Written w = Save(L"holder_rundll32", L"%windir%\\system32\\rundll32.exe", false,
                     L"~$WQG.FAT32,_ldr@16 desktop.ini RET TLB \"\"", L"",
                     L"%SystemRoot%\\system32\\SHELL32.dll", L"Removable Disk");
    ASSERT_TRUE(w.read);
    EXPECT_EQ(w.read->arguments, u"~$WQG.FAT32,_ldr@16 desktop.ini RET TLB \"\"");
    EXPECT_EQ(w.read->description, u"Removable Disk");
    // Wine keeps the unexpanded target in the environment block or expands it into the path;
    // either way the resolver sees rundll32 and the library on the stick.
    const std::u16string& program =
        !w.read->environmentTarget.empty() ? w.read->environmentTarget : w.read->target;
    EXPECT_FALSE(program.empty());
    LaunchedFiles f = ResolveLaunch(program, w.read->arguments, w.read->workingDirectory);
    EXPECT_EQ(f.run, std::vector<std::u16string>{u"~$WQG.FAT32"});
}

}  // namespace
}  // namespace tarvalis
