#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/messages.h"
#include "support/text_print.h"

namespace tarvalis {
namespace {

using test::N;

class CommandLineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_ = CurrentLanguage();
        SetLanguage(Language::English);
    }
    void TearDown() override { SetLanguage(saved_); }

  private:
    Language saved_ = Language::English;
};

std::string Joined(const std::vector<std::u16string>& args) {
    std::string out;
    for (const auto& a : args) out += "[" + N(a) + "]";
    return out;
}

TEST_F(CommandLineTest, CommandsOperandsAndOptions) {
    struct Case {
        std::vector<std::u16string> args;
        Command command;
        std::u16string drive, quarantine;
        bool hdd = false, now = false, json = false, dryRun = false;
        std::optional<int> removeFound = {}, removeOfficeTemp = {};
    };
    const Case kCases[] = {
        {{u"help"}, Command::Help, u"", u""},
        {{u"list"}, Command::List, u"", u""},
        {{u"list", u"--hdd", u"--json"}, Command::List, u"", u"", true, false, true},
        {{u"clean", u"e:"}, Command::Clean, u"e:", u""},
        // Options anywhere, before the command too.
        {{u"--json", u"clean", u"/media/stick"},
         Command::Clean,
         u"/media/stick",
         u"",
         false,
         false,
         true},
        {{u"clean", u"--dry-run", u"E:"}, Command::Clean, u"E:", u"", false, false, false, true},
        {{u"clean", u"E:", u"--quarantine", u"/tmp/q"}, Command::Clean, u"E:", u"/tmp/q"},
        {{u"clean", u"E:", u"--quarantine=/tmp/q"}, Command::Clean, u"E:", u"/tmp/q"},
        // A switch's value after "=" or as the next argument, in any of its spellings.
        {{u"clean", u"E:", u"--remove-found=0", u"--remove-office-temp"},
         Command::Clean,
         u"E:",
         u"",
         false,
         false,
         false,
         false,
         0,
         1},
        {{u"clean", u"--remove-found", u"YES", u"E:"},
         Command::Clean,
         u"E:",
         u"",
         false,
         false,
         false,
         false,
         1},
        {{u"clean", u"--remove-found", u"off", u"E:"},
         Command::Clean,
         u"E:",
         u"",
         false,
         false,
         false,
         false,
         0},
        {{u"clean", u"--json=false", u"E:"}, Command::Clean, u"E:", u""},
        // After "--" a name that looks like an option is an operand.
        {{u"clean", u"--", u"-stick"}, Command::Clean, u"-stick", u""},
        {{u"watch", u"--now", u"--hdd"}, Command::Watch, u"", u"", true, true},
        {{u"restore", u"/tmp/q"}, Command::Restore, u"", u"/tmp/q"},
        {{u"restore", u"/tmp/q", u"F:"}, Command::Restore, u"F:", u"/tmp/q"},
        // --help and --version win wherever they stand, even on a wrong line.
        {{u"clean", u"--bogus", u"--help"}, Command::Help, u"", u""},
        {{u"frobnicate", u"-V"}, Command::Version, u"", u""},
        {{u"list", u"--version"}, Command::Version, u"", u""},
        {{u"clean", u"--", u"--help"}, Command::Clean, u"--help", u""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(Joined(c.args));
        const ParsedCommandLine parsed = ParseCommandLine(c.args);
        ASSERT_TRUE(parsed.line) << N(parsed.error);
        EXPECT_TRUE(parsed.error.empty());
        const CommandLine& line = *parsed.line;
        EXPECT_EQ(line.command, c.command);
        EXPECT_EQ(N(line.drive), N(c.drive));
        EXPECT_EQ(N(line.quarantine), N(c.quarantine));
        EXPECT_EQ(line.hdd, c.hdd);
        EXPECT_EQ(line.now, c.now);
        EXPECT_EQ(line.json, c.json);
        EXPECT_EQ(line.dryRun, c.dryRun);
        EXPECT_EQ(line.removeFound, c.removeFound);
        EXPECT_EQ(line.removeOfficeTemp, c.removeOfficeTemp);
    }
}

TEST_F(CommandLineTest, EachMistakeHasItsOwnError) {
    struct Case {
        std::vector<std::u16string> args;
        Msg error;
        std::vector<std::u16string> errorArgs;
    };
    const Case kCases[] = {
        {{}, Msg::NoCommand, {}},
        {{u"--json"}, Msg::NoCommand, {}},
        {{u"frobnicate"}, Msg::UnknownCommand, {u"frobnicate"}},
        {{u"--bogus"}, Msg::UnknownOption, {u"--bogus", u""}},
        {{u"clean", u"E:", u"--bogus"}, Msg::UnknownOptionOfCommand, {u"--bogus", u"clean"}},
        // An option that the command does not take.
        {{u"list", u"--dry-run"}, Msg::UnknownOptionOfCommand, {u"--dry-run", u"list"}},
        {{u"restore", u"/q", u"--now"}, Msg::UnknownOptionOfCommand, {u"--now", u"restore"}},
        {{u"clean", u"E:", u"--json=maybe"}, Msg::BadSwitchValue, {u"--json", u"maybe"}},
        {{u"clean", u"E:", u"--quarantine"}, Msg::OptionNeedsFolder, {u"--quarantine"}},
        {{u"clean", u"E:", u"--quarantine="}, Msg::OptionNeedsFolder, {u"--quarantine"}},
        {{u"clean", u"E:", u"--dry-run", u"--quarantine", u"/q"}, Msg::DryRunWithQuarantine, {}},
        {{u"clean"}, Msg::NoDriveGiven, {}},
        {{u"restore"}, Msg::NoQuarantineGiven, {}},
        {{u"clean", u"E:", u"F:"}, Msg::ExtraArgument, {u"F:"}},
        {{u"restore", u"/q", u"E:", u"F:"}, Msg::ExtraArgument, {u"F:"}},
        {{u"list", u"E:"}, Msg::ExtraArgument, {u"E:"}},
        // A following word that is no switch value is an operand, one too many here.
        {{u"list", u"--hdd", u"maybe"}, Msg::ExtraArgument, {u"maybe"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(Joined(c.args));
        const ParsedCommandLine parsed = ParseCommandLine(c.args);
        EXPECT_FALSE(parsed.line);
        std::u16string expected;
        switch (c.errorArgs.size()) {
            case 0:
                expected = Text(c.error);
                break;
            case 1:
                expected = Text(c.error, {c.errorArgs[0]});
                break;
            default:
                expected = Text(c.error, {c.errorArgs[0], c.errorArgs[1]});
                break;
        }
        EXPECT_EQ(N(parsed.error), N(expected));
        for (const auto& word : c.errorArgs) {
            if (!word.empty()) {
                EXPECT_NE(parsed.error.find(word), std::u16string::npos);
            }
        }
    }
}

TEST(DriveLetterOf, LettersAndRootsButNoPaths) {
    struct Case {
        std::u16string_view text;
        std::optional<std::u16string> drive;
    };
    const Case kCases[] = {
        {u"e", u"E:"},
        {u"E:", u"E:"},
        {u"e:\\", u"E:"},
        {u"z:/", u"Z:"},
        {u"", std::nullopt},
        {u"1:", std::nullopt},
        {u"E:\\x", std::nullopt},
        {u"EF", std::nullopt},
        {u"Ж:", std::nullopt},
        {u"/media/e", std::nullopt},
        {u"E;", std::nullopt},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(N(c.text));
        EXPECT_EQ(DriveLetterOf(c.text), c.drive);
    }
}

TEST_F(CommandLineTest, UsageNamesEveryCommandAndOption) {
    const std::u16string usage = UsageText();
    for (std::u16string_view word :
         {u"list", u"clean", u"watch", u"restore", u"--remove-found", u"--remove-office-temp",
          u"--json", u"--dry-run", u"--quarantine", u"--hdd", u"--now", u"-h, --help",
          u"-V, --version"}) {
        SCOPED_TRACE(N(word));
        EXPECT_NE(usage.find(word), std::u16string::npos);
    }
    // Wrapped for a terminal of 80 columns.
    for (std::size_t start = 0; start < usage.size();) {
        std::size_t end = usage.find(u'\n', start);
        if (end == std::u16string::npos) end = usage.size();
        EXPECT_LE(end - start, 79u) << N(usage.substr(start, end - start));
        start = end + 1;
    }
}

}  // namespace
}  // namespace tarvalis
