// tarvalis.exe as a user gets it from the release archive: unpacked into a folder of its own and
// started there, as Explorer starts it, on a first run.
#include <gtest/gtest.h>

#include <string>

#include "core/controls.h"
#include "support/text_print.h"
#include "win32/e2e/tarvalis_exe.h"
#include "win32/wine_drives.h"

namespace tarvalis {
namespace {

using namespace e2e;
using test::U;

TEST_F(TarvalisExe, StartsFromTheUnpackedArchiveAndEndsCleanly) {
    const std::string exe = Env("TARVALIS_EXE");
    ASSERT_NE(exe.find("/unpacked/"), std::string::npos) << exe;
    const std::wstring folder = test::wine::WindowsPathOf(exe.substr(0, exe.rfind('/')));
    Start(folder);

    HWND history = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (history = FindOwn(L"TarvalisHistoryWindow")) != nullptr; }));
    EXPECT_EQ(WindowText(history), U("История изменений"));
    PostMessageW(history, WM_CLOSE, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(history); }));
    EXPECT_EQ(Setting(L"Version"), L"193");
    SelectDrive(U("TESTSTICK - E:"));
    Close();
}

}  // namespace
}  // namespace tarvalis
