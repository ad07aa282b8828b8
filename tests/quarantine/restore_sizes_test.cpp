// Restore reads every size a manifest line may hold: an empty file comes back, and a size past
// 2^63 is a size (which the copy does not match), not a damaged line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cli/manifest.h"
#include "cli/messages.h"
#include "cli/restore.h"
#include "cli/sha256.h"
#include "platform/linux/drive_map.h"
#include "platform/linux/linux_file_system.h"
#include "platform/linux/linux_host_files.h"
#include "support/drive_layout.h"
#include "support/temp_dir.h"
#include "text/text.h"

namespace tarvalis::test {
namespace {

namespace fs = std::filesystem;

// A quarantine folder of one file line, its copy holding bytes.
void LayOutQuarantine(const fs::path& q, std::uint64_t size, const std::string& bytes) {
    fs::create_directories(q / "data");
    std::ofstream(q / "data" / "f.bin", std::ios::binary) << bytes;
    Sha256 hash;
    hash.Update({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    QuarantineItem item{QuarantineItem::File, u"f.bin", size, hash.HexDigest(), 0, u"t",
                        std::nullopt};
    std::ofstream(q / "manifest.tsv", std::ios::binary)
        << Utf16ToUtf8(kManifestHeader) << "\n"
        << Utf16ToUtf8(DriveLine(u"E:", u"0000-0001", u"FLASH")) << "\n"
        << Utf16ToUtf8(ManifestLine(item)) << "\n"
        << Utf16ToUtf8(OutcomeLine({u"f.bin", true})) << "\n";
}

RestoreResult Restore(const fs::path& stick, const fs::path& q) {
    DriveMap map;
    map.Assign(u'E', stick);
    LinuxFileSystem files(map);
    LinuxHostFiles host(map);
    return RestoreQuarantine(host, files, Utf8ToUtf16(q.string()), u"E:", [] { return false; });
}

TEST(RestoreSizes, EachSizeIsReadBackAsWritten) {
    struct Row {
        std::uint64_t size;
        std::string bytes;  // of the copy
        bool restored;
    };
    const Row rows[] = {
        {0, "", true},
        {5, "hello", true},
        {0x8000000000000000ull, "hello", false},
        {0xFFFFFFFFFFFFFFFFull, "hello", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.size);
        TempDir temp;
        const fs::path stick = temp.path() / "stick";
        const fs::path q = temp.path() / "q";
        fs::create_directories(stick);
        LayOutQuarantine(q, row.size, row.bytes);
        const RestoreResult result = Restore(stick, q);
        ASSERT_TRUE(result.manifestRead);
        if (row.restored) {
            EXPECT_TRUE(result.errors.empty()) << Utf16ToUtf8(result.errors.front());
            EXPECT_EQ(result.files, 1);
            EXPECT_EQ(ReadAll(stick / "f.bin"), row.bytes);
        } else {
            ASSERT_EQ(result.errors.size(), 1u);
            EXPECT_EQ(Utf16ToUtf8(result.errors.front()),
                      "копия f.bin в карантине не совпадает с описью");
            EXPECT_FALSE(Exists(stick / "f.bin"));
        }
    }
}

TEST(RestoreSizes, RestoreSpeaksTheLanguageOfTheCommandLine) {
    SetLanguage(Language::English);
    TempDir temp;
    fs::create_directories(temp.path() / "stick");
    LayOutQuarantine(temp.path() / "q", 6, "hello");
    const RestoreResult result = Restore(temp.path() / "stick", temp.path() / "q");
    SetLanguage(Language::Russian);
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_EQ(Utf16ToUtf8(result.errors.front()),
              "the copy of f.bin in the quarantine does not match the manifest");
}

}  // namespace
}  // namespace tarvalis::test
