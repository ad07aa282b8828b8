// Mounts coming and going reach the message hook as the program wires them up: the Linux
// volumes' mount table watched by the Qt window system.

#include <QApplication>
#include <chrono>

#include <gtest/gtest.h>

#include "platform/linux/drive_map.h"
#include "platform/linux/linux_volumes.h"
#include "platform/qt/qt_window_system.h"
#include "support/volume_fixture.h"
#include "support/watchdog.h"

namespace tarvalis {
namespace {

using namespace std::chrono_literals;

TEST(DeviceChange, MountsReachTheHookDuringTheWaits) {
    test::Watchdog watchdog(60s, "mount-table watch");
    test::VolumeFixture fx;
    std::filesystem::path point = fx.dir / "point";
    std::filesystem::create_directories(point);
    test::MountNamespace space(point);
    if (!space.ok()) GTEST_SKIP() << "no private mount namespace here (needs CAP_SYS_ADMIN)";

    DriveMap map;
    LinuxVolumes volumes(map, {space.mountInfo(), fx.sysfs(), fx.udev(), ""});
    QtWindowSystem windows;
    ASSERT_TRUE(windows.OpenMainWindow(u"Тарвалис v1.93", 310, 100));
    windows.WatchDeviceChanges(volumes.ChangeFd(), [&volumes] { return volumes.Refresh(); });
    std::vector<WindowMessage> seen;
    // What the device-change handler sees of the volumes when its message comes.
    std::vector<int> typeAtMessage;
    windows.SetMessageHook([&](const WindowMessage& m) {
        seen.push_back(m);
        typeAtMessage.push_back(volumes.RealDriveType(3, false));
    });
    auto waitFor = [&](std::size_t count) {
        for (int i = 0; i < 300 && seen.size() < count; ++i) windows.WaitEvent(10);
    };

    ASSERT_TRUE(space.Mount(fx, "1234-ABCD"));
    waitFor(1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].message, kWmDeviceChange);
    EXPECT_EQ(seen[0].wParam, kDbtDeviceArrival);
    EXPECT_EQ(typeAtMessage[0], kDriveFixed);

    ASSERT_TRUE(space.Unmount());
    waitFor(2);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].wParam, kDbtDeviceRemoveComplete);
    EXPECT_EQ(typeAtMessage[1], kDriveNoRootDir);

    // Nothing more comes while nothing changes.
    for (int i = 0; i < 20; ++i) windows.WaitEvent(10);
    EXPECT_EQ(seen.size(), 2u);
}

}  // namespace
}  // namespace tarvalis
