// Drive types and volume information of folders that Wine maps as removable drives, and the
// drive list that device-change messages build from them through the real window system.
#include <gtest/gtest.h>

#include <vector>

#include "core/controls.h"
#include "core/program.h"
#include "drives/drive_list.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_volumes.h"
#include "support/text_print.h"
#include "win32/wine_drives.h"
#include "win32/wine_platform.h"

namespace tarvalis {
namespace {

namespace wine = test::wine;
using test::U;

TEST(VolumesTest, TypesLabelsAndSerialsOfTheMappedDrives) {
    win32::Win32Volumes volumes;
    struct Case {
        char16_t letter;
        int type;
        bool readable;
        std::u16string label;
        bool serialNonZero;
    } cases[] = {
        {u'E', kDriveRemovable, true, u"TESTSTICK", true},
        {u'F', kDriveRemovable, true, u"", true},
        {u'C', kDriveFixed, true, u"", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<char>(c.letter));
        EXPECT_EQ(volumes.RealDriveType(c.letter - u'A', false), c.type);
        const std::u16string root = std::u16string(1, c.letter) + u":\\";
        const auto info = volumes.GetVolumeInformation(root);
        ASSERT_EQ(info.has_value(), c.readable);
        if (c.letter != u'C') {
            EXPECT_EQ(info->label, c.label);
        }
        EXPECT_EQ(info->serial != 0, c.serialNonZero);
    }
    EXPECT_EQ(volumes.GetVolumeInformation(u"E:\\")->serial, wine::kLabelledDriveSerial);
    EXPECT_EQ(volumes.RealDriveType(u'Q' - u'A', false), kDriveNoRootDir);
    EXPECT_FALSE(volumes.GetVolumeInformation(u"Q:\\").has_value());

    // The drive probes on top.
    EXPECT_EQ(HasMedia(volumes, u"Q:"), 0);
    EXPECT_EQ(HasMedia(volumes, u"e:"), 1);
    EXPECT_EQ(DriveTypeOf(volumes, u"e:\\"), kDriveRemovable);
    EXPECT_EQ(VolumeLabel(volumes, u"E:"), u"TESTSTICK");
    EXPECT_EQ(VolumeLabel(volumes, u"F:"), u"");
    EXPECT_EQ(VolumeLabel(volumes, u"Q:"), UnreadableLabel);
}

class DriveListTest : public wine::WinePlatformTest {
  protected:
    void SetUp() override {
        OpenMainWindowWithDriveList(kClosedHeight);
        windows_.SetMessageHook(
            [this](const WindowMessage& message) { DeviceChangeHandler(program_, message); });
    }
    void TearDown() override {
        // The drives these tests move go back where the next run expects them.
        wine::MapRemovableDrive('f', wine::DriveFolder('f'));
        wine::UnmapDrive('g');
    }
    void Broadcast(WPARAM event) { SendMessageW(windows_.MainHandle(), WM_DEVICECHANGE, event, 0); }
    std::vector<std::u16string> Entries() {
        std::vector<std::u16string> entries;
        for (int i = 0; i < windows_.ListCount(DriveList); ++i) {
            entries.push_back(windows_.ListItem(DriveList, i));
        }
        return entries;
    }
    static bool HasEntryFor(const std::vector<std::u16string>& entries, std::u16string_view drive) {
        for (const auto& e : entries) {
            if (e.size() >= 2 && std::u16string_view(e).substr(e.size() - 2) == drive) return true;
        }
        return false;
    }
};

TEST_F(DriveListTest, ArrivalListsTheRemovableDrivesInLetterOrder) {
    Broadcast(kDbtDeviceArrival);
    EXPECT_EQ(Entries(), (std::vector<std::u16string>{u"TESTSTICK - E:", U("Без названия - F:")}));
    EXPECT_EQ(GetPendingMediaDrive(program_), u"");

    // Fixed drives come with ShowHDD: Z: is one, C: never is.
    program_.settings.ShowHDD = 1;
    Broadcast(kDbtDeviceArrival);
    const auto withFixed = Entries();
    EXPECT_TRUE(HasEntryFor(withFixed, u"Z:"));
    EXPECT_FALSE(HasEntryFor(withFixed, u"C:"));
    EXPECT_EQ(withFixed.size(), 3u);  // E: and F: were not added twice
    program_.settings.ShowHDD = 0;
    Broadcast(kDbtDeviceRemoveComplete);
    EXPECT_EQ(Entries().size(), 2u);
}

TEST_F(DriveListTest, RemappingAndDeviceChangeRemoveAndAddTheDrive) {
    Broadcast(kDbtDeviceArrival);
    ASSERT_TRUE(HasEntryFor(Entries(), u"F:"));

    ASSERT_TRUE(wine::UnmapDrive('f'));
    EXPECT_EQ(volumes_.RealDriveType(u'F' - u'A', false), kDriveNoRootDir);
    Broadcast(kDbtDeviceRemoveComplete);
    EXPECT_EQ(Entries(), (std::vector<std::u16string>{u"TESTSTICK - E:"}));

    ASSERT_TRUE(wine::MapRemovableDrive('f', wine::DriveFolder('f')));
    EXPECT_EQ(volumes_.RealDriveType(u'F' - u'A', false), kDriveRemovable);
    Broadcast(kDbtDeviceArrival);
    const auto entries = Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], u"TESTSTICK - E:");
    EXPECT_TRUE(HasEntryFor(entries, u"F:"));
}

TEST_F(DriveListTest, ADriveMappedLaterIsListedByTheNextArrival) {
    Broadcast(kDbtDeviceArrival);
    ASSERT_FALSE(HasEntryFor(Entries(), u"G:"));
    ASSERT_TRUE(wine::MapRemovableDrive('g', wine::DriveFolder('f')));
    Broadcast(kDbtDeviceArrival);
    EXPECT_EQ(Entries().size(), 3u);
    EXPECT_TRUE(HasEntryFor(Entries(), u"G:"));
    ASSERT_TRUE(wine::UnmapDrive('g'));
    Broadcast(kDbtDeviceRemoveComplete);
    EXPECT_FALSE(HasEntryFor(Entries(), u"G:"));
    EXPECT_EQ(Entries().size(), 2u);
}

}  // namespace
}  // namespace tarvalis
