#pragma once

// The real Win32 platform under one Program, for the tests that run the core itself on
// Wine's drives and windows.
#include <gtest/gtest.h>

#include "core/controls.h"
#include "core/program.h"
#include "platform/win32/win32_file_system.h"
#include "platform/win32/win32_registry.h"
#include "platform/win32/win32_system.h"
#include "platform/win32/win32_volumes.h"
#include "platform/win32/win32_window_system.h"
#include "support/text_print.h"

namespace tarvalis::test::wine {

class WinePlatformTest : public ::testing::Test {
  protected:
    // The main window as the program opens it, of the given client height, with its drive
    // list.
    void OpenMainWindowWithDriveList(int clientHeight) {
        ASSERT_TRUE(windows_.OpenMainWindow(U("Тарвалис v1.93"), kMainClientWidth, clientHeight));
        windows_.CreateControl(ControlSpecOf(DriveList));
    }

    win32::Win32WindowSystem windows_{GetModuleHandleW(nullptr)};
    win32::Win32Volumes volumes_;
    win32::Win32FileSystem files_;
    win32::Win32Registry registry_;
    win32::Win32System system_;
    Program program_{Platform{windows_, volumes_, files_, registry_, system_}};
};

}  // namespace tarvalis::test::wine
