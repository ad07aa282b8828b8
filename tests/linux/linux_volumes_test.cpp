#include "platform/linux/linux_volumes.h"

#include <poll.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "platform/linux/volume_identity.h"
#include "support/volume_fixture.h"
#include "text/text.h"

namespace tarvalis {
namespace {

namespace fs = std::filesystem;
std::u16string U(std::string_view utf8) {
    return Utf8ToUtf16(utf8);
}
using test::VolumeFixture;

constexpr int kD = 3, kE = 4, kF = 5;
constexpr std::uint32_t kAnySerial = 0xFFFFFFFF;  // any serial but 0

class LinuxVolumesTest : public ::testing::Test {
  protected:
    LinuxVolumeRoots Roots(std::string extra = "") {
        LinuxVolumeRoots roots;
        roots.mountInfo = fx.mountInfo();
        roots.sysfs = fx.sysfs();
        roots.udevData = fx.udev();
        roots.extraDrives = extra;
        return roots;
    }
    // Root on a SATA disk, a USB stick, a card reader flagged removable, a second SATA disk.
    void StandardMachine() {
        fx.AddPartition(8, 1, "sda", "sda1", false, false);
        fx.AddPartition(8, 17, "sdb", "sdb1", true, false);
        fx.AddPartition(179, 1, "mmcblk0", "mmcblk0p1", false, true);
        fx.AddPartition(8, 33, "sdc", "sdc1", false, false);
        fx.SetUdev(8, 1,
                   {"E:ID_FS_UUID=3e6be9de-8139-11d1-9106-a43f08d823a6", "E:ID_FS_TYPE=ext4"});
        fx.SetUdev(8, 17,
                   {"E:ID_FS_LABEL=FLASH", "E:ID_FS_LABEL_ENC=FLASH", "E:ID_FS_UUID=ABCD-1234"});
        fx.SetUdev(179, 1, {"E:ID_FS_LABEL_ENC=CARD", "E:ID_FS_UUID=1111-2222"});
        fx.SetUdev(8, 33, {"E:ID_FS_LABEL_ENC=DATA", "E:ID_FS_UUID=0123456789ABCDEF"});
    }
    static std::string Root() { return VolumeFixture::Mount(8, 1, "/", "/dev/sda1"); }
    static std::string Stick() {
        return VolumeFixture::Mount(8, 17, "/media/u/FLASH", "/dev/sdb1");
    }
    static std::string Card() {
        return VolumeFixture::Mount(179, 1, "/media/u/CARD", "/dev/mmcblk0p1");
    }
    static std::string Data() { return VolumeFixture::Mount(8, 33, "/srv/data", "/dev/sdc1"); }

    VolumeFixture fx;
    DriveMap map;
};

TEST_F(LinuxVolumesTest, TypesAndLettersOfAMachine) {
    StandardMachine();
    fx.SetMounts({Root(), Stick(), Card(), Data()});
    LinuxVolumes volumes(map, Roots());

    struct Case {
        int drive;
        int type;
        const char* root;  // nullptr: no folder behind the letter
    } cases[] = {
        {0, kDriveNoRootDir, nullptr},
        {1, kDriveNoRootDir, nullptr},
        {2, kDriveFixed, "/"},
        {kD, kDriveRemovable, "/media/u/FLASH"},
        {kE, kDriveRemovable, "/media/u/CARD"},
        {kF, kDriveFixed, "/srv/data"},
        {6, kDriveNoRootDir, nullptr},
        {25, kDriveNoRootDir, nullptr},
        {26, kDriveNoRootDir, nullptr},
        {-1, kDriveNoRootDir, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drive);
        EXPECT_EQ(volumes.RealDriveType(c.drive, false), c.type);
        if (c.drive < 0 || c.drive > 25) continue;
        auto root = map.RootOf(static_cast<char16_t>(u'A' + c.drive));
        if (c.root) {
            ASSERT_TRUE(root);
            EXPECT_EQ(*root, fs::path(c.root));
        } else {
            EXPECT_FALSE(root);
        }
    }
    // "/" is C: only: no letter from D: on stands for it.
    for (char16_t letter = u'D'; letter <= u'Z'; ++letter) {
        auto root = map.RootOf(letter);
        EXPECT_TRUE(!root || *root != fs::path("/")) << static_cast<char>(letter);
    }
    auto stick = volumes.GetVolumeInformation(u"D:\\");
    ASSERT_TRUE(stick);
    EXPECT_EQ(stick->label, u"FLASH");
    EXPECT_EQ(stick->serial, 0xABCD1234u);
    auto data = volumes.GetVolumeInformation(u"f:");
    ASSERT_TRUE(data);
    EXPECT_EQ(data->serial, 0x01234567u ^ 0x89ABCDEFu);
    EXPECT_FALSE(volumes.GetVolumeInformation(u"G:\\"));
    EXPECT_FALSE(volumes.GetVolumeInformation(u""));
}

TEST_F(LinuxVolumesTest, MountsThatAreNotVolumesTakeNoLetter) {
    StandardMachine();
    fx.SetMounts({
        Root(),
        // The root device bound elsewhere, a sub-folder bind, a file bind, a tmpfs.
        VolumeFixture::Mount(8, 1, "/mnt/again", "/dev/sda1"),
        VolumeFixture::Mount(8, 33, "/srv/part", "/dev/sdc1", "/sub"),
        VolumeFixture::Mount(8, 33, "/etc/hosts", "/dev/sdc1", "/containers/hosts"),
        "90 1 0:77 / /media/ram rw - tmpfs tmpfs rw",
        // The stick mounted twice gets one letter, the first mount point.
        Stick(),
        VolumeFixture::Mount(8, 17, "/mnt/stick2", "/dev/sdb1"),
        // A space in the mount point is written as \040.
        VolumeFixture::Mount(179, 1, "/media/u/MY\\040CARD", "/dev/mmcblk0p1"),
    });
    LinuxVolumes volumes(map, Roots());
    EXPECT_EQ(map.RootOf(u'D'), fs::path("/media/u/FLASH"));
    EXPECT_EQ(map.RootOf(u'E'), fs::path("/media/u/MY CARD"));
    EXPECT_FALSE(map.RootOf(u'F'));
    EXPECT_EQ(volumes.RealDriveType(kF, false), kDriveNoRootDir);
}

TEST_F(LinuxVolumesTest, LettersStayWithTheirVolumesAsTheyComeAndGo) {
    StandardMachine();
    fx.SetMounts({Root(), Stick(), Card()});
    LinuxVolumes volumes(map, Roots());
    ASSERT_EQ(map.RootOf(u'D'), fs::path("/media/u/FLASH"));
    ASSERT_EQ(map.RootOf(u'E'), fs::path("/media/u/CARD"));
    EXPECT_TRUE(volumes.Refresh().empty()) << "nothing changed";

    // The stick goes: one removal, and its letter is not handed to the next volume.
    fx.SetMounts({Root(), Card()});
    auto messages = volumes.Refresh();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].message, kWmDeviceChange);
    EXPECT_EQ(messages[0].wParam, kDbtDeviceRemoveComplete);
    EXPECT_EQ(volumes.RealDriveType(kD, false), kDriveNoRootDir);
    EXPECT_FALSE(volumes.GetVolumeInformation(u"D:\\"));
    EXPECT_FALSE(map.RootOf(u'D'));
    EXPECT_EQ(volumes.RealDriveType(kE, false), kDriveRemovable);

    fx.SetMounts({Root(), Card(), Data()});
    messages = volumes.Refresh();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].wParam, kDbtDeviceArrival);
    EXPECT_EQ(map.RootOf(u'F'), fs::path("/srv/data"));

    // The stick comes back in another port (another device number): same UUID, same letter.
    fx.AddPartition(8, 49, "sdd", "sdd1", true, false);
    fx.SetUdev(8, 49, {"E:ID_FS_LABEL_ENC=FLASH", "E:ID_FS_UUID=ABCD-1234"});
    fx.SetMounts(
        {Root(), Card(), Data(), VolumeFixture::Mount(8, 49, "/media/u/FLASH1", "/dev/sdd1")});
    messages = volumes.Refresh();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].wParam, kDbtDeviceArrival);
    EXPECT_EQ(map.RootOf(u'D'), fs::path("/media/u/FLASH1"));
    EXPECT_EQ(volumes.RealDriveType(kD, false), kDriveRemovable);

    // Several volumes going at once and one arriving: one message of each kind, removal first.
    fx.AddPartition(8, 65, "sde", "sde1", true, false);
    fx.SetUdev(8, 65, {"E:ID_FS_UUID=5555-6666"});
    fx.SetMounts({Root(), VolumeFixture::Mount(8, 65, "/media/u/NEW", "/dev/sde1")});
    messages = volumes.Refresh();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].wParam, kDbtDeviceRemoveComplete);
    EXPECT_EQ(messages[1].wParam, kDbtDeviceArrival);
    EXPECT_EQ(map.RootOf(u'G'), fs::path("/media/u/NEW"));
    for (int n : {kD, kE, kF}) EXPECT_EQ(volumes.RealDriveType(n, false), kDriveNoRootDir);
}

TEST_F(LinuxVolumesTest, WhenEveryLetterIsTakenTheLongestGoneIsReused) {
    std::vector<std::string> mounts{Root()};
    fx.AddPartition(8, 1, "sda", "sda1", false, false);
    for (unsigned i = 0; i < 23; ++i) {
        unsigned minor = 16 + i;
        fx.AddPartition(65, minor, "sdx" + std::to_string(i), "sdx" + std::to_string(i) + "p1",
                        true, false);
        fx.SetUdev(65, minor, {"E:ID_FS_UUID=AAAA-" + std::to_string(1000 + i)});
        mounts.push_back(VolumeFixture::Mount(65, minor, "/m/" + std::to_string(i), "/dev/x"));
    }
    fx.SetMounts(mounts);
    LinuxVolumes volumes(map, Roots());
    ASSERT_EQ(map.RootOf(u'Z'), fs::path("/m/22"));

    // E: goes first, then D:; a newcomer takes E:, the letter gone the longest.
    auto without = [&](std::initializer_list<std::size_t> gone) {
        std::vector<std::string> rest;
        for (std::size_t i = 0; i < mounts.size(); ++i) {
            if (std::find(gone.begin(), gone.end(), i) == gone.end()) rest.push_back(mounts[i]);
        }
        return rest;
    };
    fx.SetMounts(without({2}));
    volumes.Refresh();
    fx.SetMounts(without({1, 2}));
    volumes.Refresh();
    fx.AddPartition(66, 1, "sdy", "sdy1", true, false);
    fx.SetUdev(66, 1, {"E:ID_FS_UUID=BBBB-0001"});
    auto rest = without({1, 2});
    rest.push_back(VolumeFixture::Mount(66, 1, "/m/new", "/dev/y"));
    fx.SetMounts(rest);
    auto messages = volumes.Refresh();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(map.RootOf(u'E'), fs::path("/m/new"));
    EXPECT_FALSE(map.RootOf(u'D'));
}

TEST_F(LinuxVolumesTest, LabelsAndSerialsFromTheUdevDatabase) {
    struct Case {
        const char* name;
        std::vector<std::string> udev;
        std::u16string label;
        std::uint32_t serial;
    } cases[] = {
        {"plain", {"E:ID_FS_LABEL_ENC=FLASH", "E:ID_FS_UUID=ABCD-1234"}, u"FLASH", 0xABCD1234},
        {"escaped space and backslash",
         {"E:ID_FS_LABEL=MY_STICK", "E:ID_FS_LABEL_ENC=MY\\x20STICK\\x5c1",
          "E:ID_FS_UUID=0001-0002"},
         u"MY STICK\\1",
         0x00010002},
        {"Cyrillic",
         {"E:ID_FS_LABEL_ENC=\\xd0\\xa4\\xd0\\xbb\\xd0\\xb5\\xd1\\x88\\xd0\\xba\\xd0\\xb0",
          "E:ID_FS_UUID=dead-beef"},
         U("Флешка"),
         0xDEADBEEF},
        {"only the plain label",
         {"E:ID_FS_LABEL=DISK", "E:ID_FS_UUID=1234-5678"},
         u"DISK",
         0x12345678},
        {"no label", {"E:ID_FS_UUID=1234-5678"}, u"", 0x12345678},
        // Mounted, so never "no media", even where nothing names the volume.
        {"no UUID", {"E:ID_FS_LABEL_ENC=EMPTY"}, u"EMPTY", kAnySerial},
        {"no udev data", {}, u"", kAnySerial},
        {"broken escape kept as it stands",
         {"E:ID_FS_LABEL_ENC=A\\xZ1\\x4", "E:ID_FS_UUID=1-2"},
         u"A\\xZ1\\x4",
         0x12},
        {"label of 120 characters cut to 99",
         {"E:ID_FS_LABEL_ENC=" + std::string(120, 'L'), "E:ID_FS_UUID=1111-1111"},
         std::u16string(99, u'L'),
         0x11111111},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VolumeFixture local;
        local.AddPartition(8, 17, "sdb", "sdb1", true, false);
        if (!c.udev.empty()) local.SetUdev(8, 17, c.udev);
        local.SetMounts({VolumeFixture::Mount(8, 17, "/media/x", "/dev/sdb1")});
        LinuxVolumeRoots roots{local.mountInfo(), local.sysfs(), local.udev(), ""};
        DriveMap localMap;
        LinuxVolumes volumes(localMap, roots);
        EXPECT_EQ(volumes.RealDriveType(kD, false), kDriveRemovable);
        auto info = volumes.GetVolumeInformation(u"D:\\");
        ASSERT_TRUE(info);
        EXPECT_EQ(info->label, c.label);
        if (c.serial == kAnySerial)
            EXPECT_NE(info->serial, 0u);
        else
            EXPECT_EQ(info->serial, c.serial);
    }
}

TEST(SerialFromUuid, FoldsEveryKindOfUuid) {
    struct Case {
        const char* uuid;
        std::uint32_t serial;
    } cases[] = {
        {"ABCD-1234", 0xABCD1234},
        {"abcd-1234", 0xABCD1234},
        {"0123456789ABCDEF", 0x01234567 ^ 0x89ABCDEF},
        {"3e6be9de-8139-11d1-9106-a43f08d823a6", 0x3e6be9de ^ 0x813911d1 ^ 0x9106a43f ^ 0x08d823a6},
        {"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uuid);
        EXPECT_EQ(SerialFromUuid(c.uuid), c.serial);
    }
    // A UUID stands for media even where its digits cancel out or are no digits at all.
    for (const char* odd : {"0000-0000", "12345678-12345678", "zzzz"}) {
        SCOPED_TRACE(odd);
        EXPECT_NE(SerialFromUuid(odd), 0u);
    }
}

TEST_F(LinuxVolumesTest, RemovableFromSysfsFlagOrUsbBus) {
    struct Case {
        const char* name;
        bool usb;
        bool removableFlag;
        int type;
    } cases[] = {
        {"USB stick that calls itself fixed", true, false, kDriveRemovable},
        {"card reader on the PCI bus", false, true, kDriveRemovable},
        {"internal disk", false, false, kDriveFixed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VolumeFixture local;
        local.AddPartition(8, 17, "sdb", "sdb1", c.usb, c.removableFlag);
        local.SetUdev(8, 17, {"E:ID_FS_UUID=1234-5678"});
        local.SetMounts({VolumeFixture::Mount(8, 17, "/media/x", "/dev/sdb1")});
        DriveMap localMap;
        LinuxVolumes volumes(localMap, {local.mountInfo(), local.sysfs(), local.udev(), ""});
        EXPECT_EQ(volumes.RealDriveType(kD, false), c.type);
    }
}

TEST_F(LinuxVolumesTest, ExtraDrivesAreRemovableFolders) {
    fs::path a = fx.dir / "demo";
    fs::path b = fx.dir / "second";
    fs::create_directories(a);
    fs::create_directories(b);
    std::ofstream(b / ".tarvalis-label") << "  ФЛЕШКА  \nignored\n";
    StandardMachine();
    fx.SetMounts({Root(), Stick()});

    // Through the environment, as the demo starts it; the missing folder still takes its letter.
    ASSERT_EQ(
        ::setenv(
            "TARVALIS_EXTRA_DRIVES",
            (a.string() + "::" + (fx.dir / "missing").string() + ":" + b.string() + "/").c_str(),
            1),
        0);
    LinuxVolumeRoots roots = Roots();
    roots.extraDrives.reset();
    LinuxVolumes volumes(map, roots);
    ::unsetenv("TARVALIS_EXTRA_DRIVES");

    EXPECT_EQ(volumes.RealDriveType(kD, false), kDriveRemovable);
    EXPECT_EQ(volumes.RealDriveType(kE, false), kDriveNoRootDir);
    EXPECT_EQ(volumes.RealDriveType(kF, false), kDriveRemovable);
    EXPECT_EQ(map.RootOf(u'D'), a);
    EXPECT_EQ(map.RootOf(u'F'), b);
    EXPECT_EQ(map.RootOf(u'G'), fs::path("/media/u/FLASH")) << "mounted volumes come after";

    auto da = volumes.GetVolumeInformation(u"D:\\");
    auto fb = volumes.GetVolumeInformation(u"F:\\");
    ASSERT_TRUE(da);
    ASSERT_TRUE(fb);
    EXPECT_EQ(da->label, u"demo");
    EXPECT_EQ(fb->label, U("ФЛЕШКА"));
    EXPECT_NE(da->serial, 0u);
    EXPECT_NE(fb->serial, 0u);
    EXPECT_NE(da->serial, fb->serial);
    EXPECT_FALSE(volumes.GetVolumeInformation(u"E:\\"));

    // The folders are not in the mount table: rereading it leaves them alone.
    fx.SetMounts({Root()});
    auto messages = volumes.Refresh();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(volumes.RealDriveType(kD, false), kDriveRemovable);

    // A folder that vanishes is a letter with nothing behind it.
    fs::remove_all(a);
    EXPECT_EQ(volumes.RealDriveType(kD, false), kDriveNoRootDir);
    EXPECT_FALSE(volumes.GetVolumeInformation(u"D:\\"));
}

TEST_F(LinuxVolumesTest, RelativeExtraFolderIsMadeAbsolute) {
    fs::path cwd = fs::current_path();
    fs::create_directories(fx.dir / "stick");
    fs::current_path(fx.dir);
    LinuxVolumes volumes(map, Roots("stick"));
    fs::current_path(cwd);
    EXPECT_EQ(map.RootOf(u'D'), fx.dir / "stick");
}

// The real mount table of a process in a mount namespace of its own: mounting there makes its
// mountinfo signal POLLPRI, and the volumes see one arrival, then one removal.
TEST_F(LinuxVolumesTest, RealMountTableSignalsChanges) {
    fs::path point = fx.dir / "point";
    fs::create_directories(point);
    test::MountNamespace space(point);
    if (!space.ok()) GTEST_SKIP() << "no private mount namespace here (needs CAP_SYS_ADMIN)";

    LinuxVolumeRoots roots = Roots();
    roots.mountInfo = space.mountInfo();
    LinuxVolumes volumes(map, roots);
    ASSERT_GE(volumes.ChangeFd(), 0);
    pollfd watch{volumes.ChangeFd(), POLLPRI, 0};
    EXPECT_EQ(::poll(&watch, 1, 0), 0) << "no change yet";

    ASSERT_TRUE(space.Mount(fx, "7777-8888"));
    ASSERT_EQ(::poll(&watch, 1, 2000), 1);
    EXPECT_TRUE(watch.revents & POLLPRI);
    auto messages = volumes.Refresh();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].wParam, kDbtDeviceArrival);
    EXPECT_EQ(map.RootOf(u'D'), point);
    EXPECT_EQ(volumes.RealDriveType(kD, false), kDriveFixed);
    auto info = volumes.GetVolumeInformation(u"D:\\");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->serial, 0x77778888u);
    EXPECT_EQ(::poll(&watch, 1, 0), 0) << "the change is reported once";

    ASSERT_TRUE(space.Unmount());
    ASSERT_EQ(::poll(&watch, 1, 2000), 1);
    messages = volumes.Refresh();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].wParam, kDbtDeviceRemoveComplete);
    EXPECT_EQ(volumes.RealDriveType(kD, false), kDriveNoRootDir);
}

}  // namespace
}  // namespace tarvalis
