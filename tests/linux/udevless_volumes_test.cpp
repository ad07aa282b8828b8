// Volumes on a machine that keeps no udev database (a container, a minimal system): the label
// and the serial come from the file system itself, read by libblkid from real images that
// mkfs made, standing where sysfs's DEVNAME names the device node.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/controls.h"
#include "core/program.h"
#include "drives/drive_list.h"
#include "platform/linux/linux_volumes.h"
#include "support/fake_platform.h"
#include "support/text_print.h"
#include "support/volume_fixture.h"
#include "text/text.h"

namespace tarvalis {
namespace {

namespace fs = std::filesystem;
using test::VolumeFixture;
using Items = std::vector<std::u16string>;

constexpr const char* kExt4Uuid = "3e6be9de-8139-11d1-9106-a43f08d823a6";
constexpr std::uint32_t kExt4Serial = 0x3e6be9de ^ 0x813911d1 ^ 0x9106a43f ^ 0x08d823a6;

bool Have(const char* tool) {
    return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

// An image of 4 MiB made by a mkfs command line, "IMG" standing for its path.
bool MakeImage(const fs::path& image, std::string command) {
    const std::string quoted = "'" + image.string() + "'";
    command.replace(command.find("IMG"), 3, quoted);
    return std::system(
               ("truncate -s 4M " + quoted + " && " + command + " >/dev/null 2>&1").c_str()) == 0;
}

class UdevlessVolumesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!Have("mkfs.vfat") || !Have("mkfs.ext4"))
            GTEST_SKIP() << "mkfs.vfat (dosfstools) and mkfs.ext4 (e2fsprogs) make the images";
        fx.AddPartition(8, 1, "sda", "sda1", false, false);
        fat = fx.dir / "fat.img";
        ext4 = fx.dir / "ext4.img";
        ASSERT_TRUE(MakeImage(fat, "mkfs.vfat -n FLASH -i 1234ABCD IMG"));
        ASSERT_TRUE(
            MakeImage(ext4, std::string("mkfs.ext4 -q -F -L 'Флешка' -U ") + kExt4Uuid + " IMG"));
    }
    LinuxVolumeRoots Roots() {
        LinuxVolumeRoots roots{fx.mountInfo(), fx.sysfs(), fx.udev(), ""};
        roots.dev = fx.dev();
        return roots;
    }
    // A USB stick at sdX1 with the image as its node, and no udev entry.
    void Stick(unsigned minor, const std::string& disk, const fs::path& image) {
        fx.AddPartition(8, minor, disk, disk + "1", true, false);
        if (!image.empty()) fx.SetDeviceNode(8, minor, disk + "1", image);
    }
    static std::string At(unsigned minor, const std::string& point) {
        return VolumeFixture::Mount(8, minor, point, "/dev/x");
    }

    VolumeFixture fx;
    DriveMap map;
    fs::path fat, ext4;
};

TEST_F(UdevlessVolumesTest, LabelAndSerialComeFromTheVolumeItself) {
    Stick(17, "sdb", fat);
    Stick(33, "sdc", ext4);
    Stick(49, "sdd", {});  // no node to read: mounted all the same
    fx.SetMounts({VolumeFixture::Mount(8, 1, "/", "/dev/sda1"), At(17, "/media/u/FLASH"),
                  At(33, "/media/u/ext"), At(49, "/media/u/unknown")});
    LinuxVolumes volumes(map, Roots());

    struct Case {
        std::u16string root;
        std::u16string label;
        std::uint32_t serial;  // 0: any serial but 0
    } cases[] = {
        {u"D:\\", u"FLASH", 0x1234ABCD},
        {u"E:\\", Utf8ToUtf16("Флешка"), kExt4Serial},
        {u"F:\\", u"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(test::N(c.root));
        EXPECT_EQ(volumes.RealDriveType(c.root[0] - u'A', false), kDriveRemovable);
        auto info = volumes.GetVolumeInformation(c.root);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->label, c.label);
        if (c.serial != 0)
            EXPECT_EQ(info->serial, c.serial);
        else
            EXPECT_NE(info->serial, 0u) << "a mounted volume has media";
    }

    // Where udev does know the volume, its entry still decides.
    fx.SetUdev(8, 17, {"E:ID_FS_LABEL_ENC=UDEV", "E:ID_FS_UUID=AAAA-BBBB"});
    auto info = volumes.GetVolumeInformation(u"D:\\");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->label, u"UDEV");
    EXPECT_EQ(info->serial, 0xAAAABBBBu);
}

TEST_F(UdevlessVolumesTest, AStickBackInAnotherPortGetsItsLetterByItsOwnId) {
    Stick(17, "sdb", fat);
    Stick(33, "sdc", ext4);
    fx.SetMounts({At(17, "/media/u/FLASH"), At(33, "/media/u/ext")});
    LinuxVolumes volumes(map, Roots());
    ASSERT_EQ(map.RootOf(u'D'), fs::path("/media/u/FLASH"));

    fx.SetMounts({At(33, "/media/u/ext")});
    volumes.Refresh();
    Stick(65, "sde", fat);
    fx.SetMounts({At(33, "/media/u/ext"), At(65, "/media/u/FLASH1")});
    volumes.Refresh();
    EXPECT_EQ(map.RootOf(u'D'), fs::path("/media/u/FLASH1"));
    EXPECT_EQ(map.RootOf(u'E'), fs::path("/media/u/ext"));
}

// The drive list over these volumes: unmounting one stick removes its entry only; before,
// every entry read as having no media and a removal message cleared them all.
TEST_F(UdevlessVolumesTest, UnmountingOneOfTwoSticksRemovesOnlyItsEntry) {
    Stick(17, "sdb", fat);
    Stick(33, "sdc", ext4);
    fx.SetMounts({At(17, "/media/u/FLASH"), At(33, "/media/u/ext")});
    LinuxVolumes volumes(map, Roots());
    test::TestPlatform tp;
    test::NullFileSystem files;
    Program program(Platform{tp.windows, volumes, files, tp.nullRegistry, tp.system});
    tp.windows.OpenMainWindow(u"", 310, 100);
    tp.windows.CreateControl(ControlSpecOf(DriveList));
    auto list = [&] { return tp.windows.Find(DriveList)->items; };

    DeviceChangeHandler(program, {WindowId::Main, kWmDeviceChange, kDbtDeviceArrival, 0});
    EXPECT_EQ(list(), (Items{u"FLASH - D:", Utf8ToUtf16("Флешка - E:")}));
    EXPECT_EQ(GetPendingMediaDrive(program), u"");

    fx.SetMounts({At(33, "/media/u/ext")});
    auto messages = volumes.Refresh();
    ASSERT_EQ(messages.size(), 1u);
    DeviceChangeHandler(program, messages[0]);
    EXPECT_EQ(list(), (Items{Utf8ToUtf16("Флешка - E:")}));
}

}  // namespace
}  // namespace tarvalis
