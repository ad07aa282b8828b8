// tarvalis.exe end to end under Wine: started as a user would start it, driven from outside
// by control ids as a user's clicks would, with its window, its report, the drive and the
// registry checked, and a screenshot of each state kept in the build folder.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "animation/gif_file.h"
#include "core/controls.h"
#include "platform/win32/wide.h"
#include "platform/win32/windows_api.h"
#include "resources/resources.h"
#include "support/text_print.h"
#include "win32/e2e/tarvalis_exe.h"
#include "win32/wine_drives.h"

namespace tarvalis {
namespace {

using namespace e2e;
namespace wine = test::wine;
using test::U;
using win32::Utf16;

TEST_F(TarvalisExe, FirstStartShowsTheChangeHistoryThenListsTheDrives) {
    Start();
    HWND history = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (history = FindOwn(L"TarvalisHistoryWindow")) != nullptr; }));
    EXPECT_EQ(WindowText(history), U("История изменений"));
    HWND historyText = GetDlgItem(history, HistoryText);
    ASSERT_NE(historyText, nullptr);
    EXPECT_NE(WindowText(historyText).find(U("Что нового в версии 1.93")), std::u16string::npos);
    EXPECT_EQ(SendMessageW(Control(DriveList), LB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(Setting(L"Version"), L"<none>");
    Screenshot("history");

    // A close request for the main window only closes the history window.
    PostMessageW(main_, WM_CLOSE, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(history); }));
    EXPECT_EQ(WaitForSingleObject(process_, 300), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(Setting(L"Version"), L"193");
    SelectDrive(U("Без названия - F:"));
    EXPECT_NE(SendMessageW(Control(DriveList), LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                           reinterpret_cast<LPARAM>(L"TESTSTICK - E:")),
              LB_ERR);
    Close();
    std::printf("start-up to the main window: %lu ms\n", startMs_);
}

TEST_F(TarvalisExe, CleansAnInfectedStickThroughItsWindow) {
    SeenVersion();
    ASSERT_TRUE(wine::WriteFile(F(L"autorun.inf"), "[autorun]\r\nopen=recycle.exe\r\n"));
    SetFileAttributesW(F(L"autorun.inf").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    ASSERT_TRUE(wine::WriteFile(F(L"RECYCLER\\worm.exe"), "MZ"));
    ASSERT_TRUE(wine::WriteFile(F(L"Фото\\лето.jpg"), "jpg"));
    SetFileAttributesW(F(L"Фото").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    ASSERT_TRUE(wine::WriteFile(F(L"Фото.lnk"), "L"));
    ASSERT_TRUE(wine::WriteFile(F(L"deep\\er\\setup.exe"), wine::InfectedExecutable()));

    Start();
    EXPECT_EQ(ClientHeight(main_), kClosedHeight);
    EXPECT_FALSE(IsWindowEnabled(Control(CureButton)));
    SelectDrive(U("Без названия - F:"));
    Screenshot("idle");
    Press(CureButton);
    ASSERT_TRUE(WaitFor([&] { return Control(OpenDriveButton) != nullptr; }));
    EXPECT_EQ(ClientHeight(main_), 248);
    EXPECT_EQ(Control(ProgressImage), nullptr);
    EXPECT_EQ(WindowText(Control(CureButton)), U("Вылечить!"));
    const auto lines = Lines(Log());
    ASSERT_EQ(lines.size(), 8u) << test::N(Log());
    EXPECT_EQ(lines[0].substr(0, 28), U("Лечение носителя запущено в "));
    EXPECT_EQ(lines[2], U(">>> 1 папок восстановлено."));
    EXPECT_EQ(lines[3], U(">>> 0 файлов восстановлено."));
    EXPECT_EQ(lines[4], U(">>> 3 вирусных элементов удалено."));
    EXPECT_EQ(lines[5], U(">>> 1 мусорных элементов удалено."));
    EXPECT_EQ(lines[7], U("Готово! Ваши файлы возродились из пепла! :)"));
    Screenshot("scanned-updated");

    for (const wchar_t* gone : {L"autorun.inf", L"RECYCLER", L"Фото.lnk", L"deep\\er\\setup.exe"}) {
        EXPECT_FALSE(wine::Exists(F(gone))) << test::N(Utf16(gone));
    }
    EXPECT_EQ(wine::Attributes(F(L"Фото")) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), 0u);
    EXPECT_TRUE(wine::Exists(F(L"Фото\\лето.jpg")));

    // "Открыть носитель" starts the file browser; the program goes on.
    const std::set<DWORD> before = wine::ExplorerProcesses();
    Press(OpenDriveButton);
    EXPECT_TRUE(WaitFor([&] { return wine::ExplorerProcesses().size() > before.size(); }, 60000));
    EXPECT_EQ(WaitForSingleObject(process_, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    Close();
}

// Both programs carry the one version, the icon and the manifest, as Explorer shows them.
TEST(TarvalisExeFile, BothProgramsCarryTheirVersionIconAndManifest) {
    struct Program {
        const char* variable;
        const wchar_t* fileName;
        const char16_t* description;
    };
    for (const Program& program :
         {Program{"TARVALIS_EXE", L"tarvalis.exe", u"Тарвалис"},
          Program{"TARVALIS_CLI_EXE", L"tarvalis-cli.exe", u"Тарвалис — командная строка"}}) {
        SCOPED_TRACE(program.variable);
        const std::wstring exe = wine::WindowsPathOf(Env(program.variable));
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &ignored);
        ASSERT_GT(size, 0u);
        std::vector<BYTE> info(size);
        ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, size, info.data()));
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
        EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(93, 1));  // 1.93
        EXPECT_EQ(fixed->dwFileVersionLS, 0u);
        EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(93, 1));
        const auto value = [&](const wchar_t* name) {
            wchar_t* text = nullptr;
            UINT chars = 0;
            const std::wstring key = std::wstring(L"\\StringFileInfo\\041904B0\\") + name;
            if (!VerQueryValueW(info.data(), key.c_str(), reinterpret_cast<void**>(&text), &chars))
                return std::wstring(L"<none>");
            return std::wstring(text);
        };
        EXPECT_EQ(value(L"FileVersion"), L"1.93.0.0");
        EXPECT_EQ(value(L"ProductVersion"), L"1.93");
        EXPECT_EQ(value(L"OriginalFilename"), program.fileName);
        EXPECT_EQ(value(L"ProductName"), L"Тарвалис");
        EXPECT_EQ(value(L"FileDescription"), win32::Wide(program.description));

        HMODULE image = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(image, nullptr);
        EXPECT_NE(FindResourceW(image, MAKEINTRESOURCEW(1), RT_GROUP_ICON), nullptr);
        HRSRC manifest = FindResourceW(image, MAKEINTRESOURCEW(1), RT_MANIFEST);
        ASSERT_NE(manifest, nullptr);
        const std::string xml(static_cast<const char*>(LockResource(LoadResource(image, manifest))),
                              SizeofResource(image, manifest));
        for (const char* part : {"Microsoft.Windows.Common-Controls", "6.0.0.0", "asInvoker",
                                 "PerMonitorV2", "version=\"1.93.0.0\""}) {
            EXPECT_NE(xml.find(part), std::string::npos) << part;
        }
        FreeLibrary(image);
    }
}

TEST_F(TarvalisExe, HelpAndOptionsPanelsOpenCloseAndStoreTheOptions) {
    SeenVersion();
    Start();
    const DWORD pressed = GetTickCount();
    Press(HelpButton);
    ASSERT_TRUE(WaitHeight(390));
    const DWORD slideMs = GetTickCount() - pressed;
    ASSERT_NE(Control(HelpText), nullptr);
    ASSERT_NE(Control(HistoryButton), nullptr);
    const std::u16string help = WindowText(Control(HelpText));
    EXPECT_NE(help.find(U("Это программа для быстрой очистки флешек")), std::u16string::npos);
    Screenshot("about");

    // The About panel slides shut, passing 215 on its way, and loses its controls; only then
    // are the Options panel's made and slid open.
    Press(OptionsButton);
    ASSERT_TRUE(WaitFor([&] { return Control(RemoveOfficeTempCheckBox) != nullptr; }));
    EXPECT_EQ(Control(HelpText), nullptr);
    ASSERT_TRUE(WaitHeight(215));
    EXPECT_FALSE(IsWindowEnabled(Control(AutoUpdateCheckBox)));
    Screenshot("options");
    Press(RemoveOfficeTempCheckBox);
    ASSERT_TRUE(WaitFor([&] { return Setting(L"RemoveTemporaryOfficeFiles") == L"1"; }));
    EXPECT_EQ(SendMessageW(Control(RemoveOfficeTempCheckBox), BM_GETCHECK, 0, 0), BST_CHECKED);
    Press(OptionsButton);
    ASSERT_TRUE(WaitHeight(kClosedHeight));
    // The slide frees the panel's controls once the window has its closed height.
    EXPECT_TRUE(WaitFor([&] { return Control(RemoveOfficeTempCheckBox) == nullptr; }, 2000));
    Close();
    std::printf("the About panel slid open in %lu ms\n", slideMs);
}

TEST_F(TarvalisExe, StopsACleanAndQuitsDuringOne) {
    SeenVersion();
    // Thousands of hidden root files (Wine shows dot files as hidden): one report per file
    // keeps the clean running long enough to watch.
    ASSERT_EQ(wine::RunShell("cd '" + wine::DriveFolder('f') +
                             "' && i=0; while [ $i -lt 4000 ]; do : > .hidden$i; i=$((i+1)); done"),
              0);
    Start();
    SelectDrive(U("Без названия - F:"));
    Press(CureButton);
    ASSERT_TRUE(
        WaitFor([&] { return Control(ProgressImage) != nullptr && ClientHeight(main_) == 248; }));
    EXPECT_EQ(WindowText(Control(CureButton)), U("Остановить!"));
    EXPECT_FALSE(IsWindowEnabled(Control(HelpButton)));
    Sleep(300);
    Screenshot("scanning");

    // Where every frame of the animation is transparent, the dialog face shows, not black.
    std::vector<AnimationFrame> frames(1);
    const auto gif = ProgressAnimation();
    DecodeAnimatedGif(frames, u"", gif.data(), static_cast<std::int32_t>(gif.size()));
    ASSERT_FALSE(frames.empty());
    ASSERT_FALSE(frames[0].image.empty());
    HWND picture = Control(ProgressImage);
    RECT area;
    GetWindowRect(picture, &area);
    EXPECT_EQ(area.right - area.left, frames[0].image.width);
    EXPECT_EQ(area.bottom - area.top, frames[0].image.height);
    HDC screen = GetDC(nullptr);
    int transparent = 0;
    int face = 0;
    for (int y = 0; y < frames[0].image.height; ++y) {
        for (int x = 0; x < frames[0].image.width; ++x) {
            bool always = true;
            for (const AnimationFrame& frame : frames) {
                always = always && PixelAlpha(frame.image.at(x, y)) == 0;
            }
            if (!always) continue;
            ++transparent;
            if (GetPixel(screen, area.left + x, area.top + y) == GetSysColor(COLOR_BTNFACE)) ++face;
        }
    }
    ReleaseDC(nullptr, screen);
    ASSERT_GT(transparent, 0);
    EXPECT_EQ(face, transparent);

    Press(CureButton);  // stop
    ASSERT_TRUE(WaitFor([&] { return Control(OpenDriveButton) != nullptr; }));
    const auto lines = Lines(Log());
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], u"");
    EXPECT_EQ(lines.back(), U("Процесс лечения прерван."));
    EXPECT_EQ(WindowText(Control(CureButton)), U("Вылечить!"));
    Screenshot("stopped");

    // A new clean from the finished state, and the window closed while it runs.
    Press(CureButton);
    ASSERT_TRUE(WaitFor([&] { return Control(ProgressImage) != nullptr; }));
    EXPECT_EQ(Control(OpenDriveButton), nullptr);
    EXPECT_EQ(ClientHeight(main_), 248);
    Close();
}

}  // namespace
}  // namespace tarvalis
