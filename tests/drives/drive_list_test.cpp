#include <gtest/gtest.h>

#include "core/controls.h"
#include "core/program.h"
#include "drives/drive_list.h"
#include "support/fake_platform.h"
#include "support/text_print.h"

namespace tarvalis::test {
namespace {

using Items = std::vector<std::u16string>;

class DriveListTest : public ::testing::Test {
  protected:
    DriveListTest() : program(tp.Bundle()) {
        tp.windows.OpenMainWindow(u"", 310, 100);
        tp.windows.CreateControl(ControlSpecOf(DriveList));
    }
    bool Message(std::uint32_t message, std::uintptr_t code) {
        return DeviceChangeHandler(program, {WindowId::Main, message, code, 0});
    }
    void Arrival() { Message(537, 0x8000); }
    void Removal() { Message(537, 0x8004); }
    Items List() { return tp.windows.Find(DriveList)->items; }
    std::u16string Pending() { return GetPendingMediaDrive(program); }

    TestPlatform tp;
    Program program;
};

TEST_F(DriveListTest, AnEntryIsTheLabelASeparatorAndTheDrive) {
    tp.volumes.Set(u'E', kDriveRemovable, true, u"FLASH");
    tp.volumes.Set(u'F', kDriveRemovable, true, u"");
    tp.volumes.Set(u'G', kDriveRemovable, true, U("Флешка Маши"));
    Arrival();
    EXPECT_EQ(List(), (Items{u"FLASH - E:", U("Без названия - F:"), U("Флешка Маши - G:")}));
}

TEST_F(DriveListTest, FixedDrivesComeAndGoWithShowHdd) {
    tp.volumes.Set(u'C', kDriveFixed, true, u"SYSTEM");
    tp.volumes.Set(u'D', kDriveFixed, true, u"DATA");
    tp.volumes.Set(u'F', kDriveRemovable, true, u"STICK");
    tp.volumes.Set(u'Z', kDriveFixed, true, u"LAST");
    Arrival();
    EXPECT_EQ(List(), Items{u"STICK - F:"});
    program.settings.ShowHDD = 1;
    Arrival();
    EXPECT_EQ(List(), (Items{u"STICK - F:", u"DATA - D:", u"LAST - Z:"}));
    program.settings.ShowHDD = 0;
    Removal();
    EXPECT_EQ(List(), Items{u"STICK - F:"});
}

TEST_F(DriveListTest, ABAndCAreNeverListedAndOtherTypesNeither) {
    program.settings.ShowHDD = 7;  // any non-zero value counts as on
    for (char16_t letter : {u'A', u'B', u'C'}) tp.volumes.Set(letter, kDriveRemovable, true, u"X");
    tp.volumes.Set(u'D', 4, true, u"NETWORK");
    tp.volumes.Set(u'E', 5, true, u"CDROM");
    tp.volumes.Set(u'F', 6, true, u"RAMDISK");
    tp.volumes.Set(u'G', 0, true, u"UNKNOWN");
    tp.volumes.Set(u'H', kDriveFixed, true, u"HDD");
    Arrival();
    EXPECT_EQ(List(), Items{u"HDD - H:"});
    EXPECT_EQ(Pending(), u"");
}

TEST_F(DriveListTest, EmptySlotsWaitForMediaAndTheHighestLetterIsPolled) {
    tp.volumes.Set(u'G', kDriveRemovable, false, u"");
    tp.volumes.Set(u'H', kDriveRemovable, false, u"");
    Arrival();
    EXPECT_TRUE(List().empty());
    EXPECT_EQ(Pending(), u"H:");

    PollPendingMedia(program);  // still no media: nothing changes
    EXPECT_EQ(Pending(), u"H:");
    tp.volumes.Set(u'G', kDriveRemovable, true, u"CARD-G");
    PollPendingMedia(program);
    EXPECT_TRUE(List().empty());

    tp.volumes.Set(u'H', kDriveRemovable, true, u"CARD-H");
    PollPendingMedia(program);
    EXPECT_EQ(List(), Items{u"CARD-H - H:"});
    EXPECT_EQ(Pending(), u"");
    Arrival();  // G: is listed only by an arrival broadcast
    EXPECT_EQ(List(), (Items{u"CARD-H - H:", u"CARD-G - G:"}));
}

TEST_F(DriveListTest, AnArrivalAndTheFollowingPollGiveOneEntry) {
    tp.volumes.Set(u'E', kDriveRemovable, false, u"");
    Arrival();
    tp.volumes.Set(u'E', kDriveRemovable, true, u"FLASH");
    Arrival();
    PollPendingMedia(program);
    EXPECT_EQ(List(), Items{u"FLASH - E:"});
    EXPECT_EQ(Pending(), u"");
}

TEST_F(DriveListTest, AReadableVolumeWithSerialZeroCountsAsNoMediaButIsPolledIn) {
    tp.volumes.Set(u'E', kDriveRemovable, true, u"ZERO", 0);
    Arrival();
    EXPECT_TRUE(List().empty());
    EXPECT_EQ(Pending(), u"E:");
    PollPendingMedia(program);  // the label is readable, so the poll lists it
    EXPECT_EQ(List(), Items{u"ZERO - E:"});
    Removal();  // and a removal drops it again, having no media
    EXPECT_TRUE(List().empty());
}

TEST_F(DriveListTest, ARemovalClearsEveryDriveThatLostItsMedia) {
    tp.volumes.Set(u'E', kDriveRemovable, true, u"ONE");
    tp.volumes.Set(u'F', kDriveRemovable, true, u"TWO");
    tp.volumes.Set(u'G', kDriveRemovable, true, u"THREE");
    program.settings.ShowHDD = 1;
    tp.volumes.Set(u'H', kDriveFixed, true, u"HDD");
    Arrival();
    tp.volumes.Remove(u'E');
    tp.volumes.Set(u'F', kDriveRemovable, false, u"");
    Removal();
    EXPECT_EQ(List(), (Items{u"THREE - G:", u"HDD - H:"}));
}

TEST_F(DriveListTest, ARelabelledStickGetsASecondEntryAndBothGoTogether) {
    tp.volumes.Set(u'E', kDriveRemovable, true, u"OLD");
    Arrival();
    tp.volumes.Set(u'E', kDriveRemovable, true, u"NEW");
    Arrival();
    EXPECT_EQ(List(), (Items{u"OLD - E:", u"NEW - E:"}));
    tp.volumes.Remove(u'E');
    Removal();
    EXPECT_TRUE(List().empty());
}

TEST_F(DriveListTest, OnlyArrivalAndRemovalOfMessage537ChangeAnything) {
    tp.volumes.Set(u'E', kDriveRemovable, true, u"FLASH");
    tp.volumes.Set(u'F', kDriveRemovable, false, u"");
    Arrival();
    const Items before = List();
    tp.volumes.Remove(u'E');
    SetPendingMediaDrive(program, u"F:");
    struct Case {
        std::uint32_t message;
        std::uintptr_t code;
    } cases[] = {{536, 0x8000}, {538, 0x8004}, {15, 0}, {537, 0x0007},
                 {537, 0x8001}, {537, 0x8003}, {537, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.message << " " << c.code);
        EXPECT_TRUE(Message(c.message, c.code));
        EXPECT_EQ(List(), before);
        EXPECT_EQ(Pending(), u"F:");
    }
    EXPECT_TRUE(Message(537, 0x8004));  // the default handling goes on here too
}

TEST_F(DriveListTest, AnUnreadableFixedDriveIsListedWithTheMarkerAndRemovedAgain) {
    program.settings.ShowHDD = 1;
    tp.volumes.Set(u'D', kDriveFixed, false, u"");
    Arrival();
    EXPECT_EQ(List(), Items{std::u16string(100, u' ') + u" - D:"});
    Removal();
    EXPECT_TRUE(List().empty());
}

TEST_F(DriveListTest, TheDuplicateTestLooksOnlyAtEntriesCountedAtTheStart) {
    tp.volumes.Set(u'E', kDriveRemovable, true, u"FLASH");
    Arrival();
    program.driveListCount = 0;  // as if counted before the entry came
    AddDriveEntry(program, u"E:");
    EXPECT_EQ(List(), (Items{u"FLASH - E:", u"FLASH - E:"}));
    program.driveListCount = 1;
    AddDriveEntry(program, u"E:");
    EXPECT_EQ(List().size(), 2u);
}

TEST_F(DriveListTest, EachMessageQueriesEveryLetterFromDToZOnce) {
    Arrival();
    EXPECT_EQ(tp.volumes.typeQueries, 23);
    EXPECT_EQ(tp.volumes.volumeQueries, 23);
}

TEST_F(DriveListTest, ProbesLookOnlyAtTheFirstCharacter) {
    tp.volumes.Set(u'E', kDriveRemovable, true, u"FLASH");
    for (const char16_t* drive : {u"E:", u"E:\\", u"e:", u"E"}) {
        SCOPED_TRACE(N(drive));
        EXPECT_EQ(DriveTypeOf(tp.volumes, drive), kDriveRemovable);
        EXPECT_EQ(VolumeLabel(tp.volumes, drive), u"FLASH");
        EXPECT_EQ(HasMedia(tp.volumes, drive), 1);
    }
    EXPECT_EQ(VolumeLabel(tp.volumes, u"Q:"), std::u16string(100, u' '));
    EXPECT_EQ(HasMedia(tp.volumes, u"Q:"), 0);
    EXPECT_EQ(DriveTypeOf(tp.volumes, u""), kDriveNoRootDir);
}

TEST_F(DriveListTest, ADeviceChangeLeavesTheDriveOfTheCleanAlone) {
    program.currentDrive = u"E:";
    tp.volumes.Set(u'F', kDriveRemovable, true, u"OTHER");
    Arrival();
    Removal();
    EXPECT_EQ(program.currentDrive, u"E:");
}

}  // namespace
}  // namespace tarvalis::test
