/*
 * Runs the command-line frame extractor through the shell on small GIFs and compares its exit
 * status, its listing and the PAM files it leaves. A test stores its input in the fixture's
 * temporary directory with Write and passes the returned path to Run, which keeps both output
 * streams in out and err. The next Run replaces them, so a test checks one run before it starts
 * another.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "gif_test_util.h"
#include "support/temp_dir.h"

namespace tarvalis::test {
namespace {

// A file that cannot be opened gives an empty string, so a missing picture shows up as a failed
// comparison.
std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class GifFrames : public ::testing::Test {
  protected:
    // Runs the tool; its standard output goes to out.
    int Run(const std::string& arguments) {
        const std::string command = std::string(TARVALIS_GIFFRAMES) + " " + arguments + " > " +
                                    (dir.path() / "out.txt").string() + " 2> " +
                                    (dir.path() / "err.txt").string();
        const int status = std::system(command.c_str());
        out = ReadAll(dir.path() / "out.txt");
        err = ReadAll(dir.path() / "err.txt");
        return status;
    }
    // The name is fixed, so a second call replaces the earlier input. The unnamed stream closes at
    // the end of its statement, so the bytes are written out before the path is returned.
    std::string Write(const Bytes& bytes) {
        const auto file = dir.path() / "in.gif";
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return file.string();
    }
    TempDir dir;
    std::string out, err;
};

TEST_F(GifFrames, WritesEachFrameAsPamAndListsThem) {
    GifBuilder gif;
    gif.Header(3, 2, {0xFFFFFF, 0x102030, 0xA0B0C0, 0x00FF00});
    gif.Control({0, true, 0, 7}).Frame(0, 0, 3, 2, {1, 0, 2, 2, 1, 0});
    gif.Control({2, false, 0, 12}).Frame(2, 1, 1, 1, {3}).Trailer();
    const std::string input = Write(gif.bytes());
    const auto outDir = dir.path() / "frames";
    ASSERT_EQ(Run(input + " " + outDir.string()), 0) << err;
    EXPECT_EQ(out, "frame 0 3x2 delay 7\nframe 1 3x2 delay 12\nresult 2\n");
    const std::string header =
        "P7\nWIDTH 3\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    const std::string first = ReadAll(outDir / "frame-000.pam");
    const std::string second = ReadAll(outDir / "frame-001.pam");
    const std::string opaque1 = "\x10\x20\x30\xFF", opaque2 = "\xA0\xB0\xC0\xFF";
    const std::string clear(4, '\0');
    EXPECT_EQ(first, header + opaque1 + clear + opaque2 + opaque2 + opaque1 + clear);
    // Frame 1 covers just pixel (2, 1), yet its picture is the full 3 x 2 canvas: five clear
    // pixels, none kept from frame 0, then colour 3. That colour starts with a zero byte, so the
    // string needs its explicit length of 4.
    EXPECT_EQ(second,
              header + clear + clear + clear + clear + clear + std::string("\x00\xFF\x00\xFF", 4));
    EXPECT_FALSE(std::filesystem::exists(outDir / "frame-002.pam"));
}

TEST_F(GifFrames, ReportsTheResultOfAFailedDecode) {
    GifBuilder gif;
    // The second image has minimum code size 9, which ends the decode. The tool still exits with
    // 0: the listing's result 0 tells of the failure.
    gif.Header(1, 1, {0, 0})
        .Frame(0, 0, 1, 1, {1})
        .Descriptor(0, 0, 1, 1)
        .Raw({9, 1, 0, 0})
        .Trailer();
    ASSERT_EQ(Run(Write(gif.bytes()) + " " + (dir.path() / "f").string()), 0) << err;
    EXPECT_EQ(out, "frame 0 1x1 delay 0\nresult 0\n");  // the finished frame stays
    ASSERT_EQ(Run(Write({'n', 'o', 'p', 'e'}) + " " + (dir.path() / "g").string()), 0) << err;
    EXPECT_EQ(out, "result 0\n");
}

TEST_F(GifFrames, BadArgumentsFailWithAMessage) {
    const std::string input =
        Write(GifBuilder().Header(1, 1, {0, 0}).Frame(0, 0, 1, 1, {0}).Trailer().bytes());
    // A plain file can be neither the output directory nor the parent of one, which the last two
    // cases rely on.
    std::ofstream(dir.path() / "plain-file") << "x";
    struct Case {
        const char* name;
        std::string arguments;
    } cases[] = {
        {"no arguments", ""},
        {"one argument", input},
        {"three arguments", input + " a b"},
        {"missing input",
         (dir.path() / "missing.gif").string() + " " + (dir.path() / "o").string()},
        {"output is a file", input + " " + (dir.path() / "plain-file").string()},
        {"output under a file", input + " " + (dir.path() / "plain-file" / "sub").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(Run(c.arguments), 0);
        EXPECT_NE(err, "");
        EXPECT_EQ(out.find("result"), std::string::npos);
    }
}

}  // namespace
}  // namespace tarvalis::test
