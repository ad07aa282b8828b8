// tarvalis-cli as a user runs it: a process over real folders, its report, JSON and exit codes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <span>

#include "cleaning/clean_drive.h"
#include "cli_process.h"
#include "core/controls.h"
#include "core/program.h"
#include "platform/linux/drive_map.h"
#include "platform/linux/linux_file_system.h"
#include "platform/linux/registry_file_store.h"
#include "settings/settings.h"
#include "support/drive_layout.h"
#include "support/fake_platform.h"
#include "support/temp_dir.h"
#include "text/text.h"

#ifdef TARVALIS_HAVE_QT_JSON
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#endif

namespace tarvalis::test {
namespace {

namespace fs = std::filesystem;

// A stick after the worm: its files, decoys, hidden user folders and files, an Office
// temporary file, a FOUND folder, an infected executable deep down and a link out of the drive.
std::vector<Node> InfectedLayout() {
    // The JSON test below lists the action expected for these entries. setup.exe and clean.exe
    // have the same length and differ in their bytes, and only the first may go, so a cleaner that
    // judges by name or size fails.
    return {
        FileNode("autorun.inf", 2 | 4, "[autorun]\nopen=RECYCLER\\x.exe\n"),
        FileNode("desktop.ini", 2 | 4),
        FolderNode("RECYCLER", 2 | 4),
        FileNode("RECYCLER/x.exe", 1, ExecutableBytes(13000)),
        FolderNode("napulj", 2),
        FileNode("napulj/worm.bin", 0, "w"),
        FolderNode("Документы", 2 | 4),
        FileNode("Документы/письмо.txt", 2, "Привет"),
        FileNode("Документы.lnk", 0, "decoy"),
        FileNode("\xd1\x9e"
                 "Фото.exe",
                 0, ExecutableBytes(13000)),
        FolderNode("Фото", 2),
        FolderNode("Фото/2024"),
        FileNode("Фото/2024/setup.exe", 2, ExecutableBytes(20000)),
        FileNode("Фото/2024/clean.exe", 0, ExecutableBytes(20000, 12480, "notmine")),
        FileNode("Прочти меня.txt", 2, "text"),
        FileNode("~$Отчёт.docx", 2, "tmp"),
        FolderNode("FOUND.000"),
        FileNode("FOUND.000/FILE0000.CHK", 0, "chk"),
        FileNode("plain.txt", 0, "plain"),
        LinkNode("outside", "../outside"),
    };
}

// Each test starts with a folder named outside next to its sticks, which is where the link
// "../outside" in a stick's root leads.
class CliTest : public CliProcessTest {
  protected:
    CliTest() {
        fs::create_directory(temp.path() / "outside");
        // The file has a decoy's extension, so a cleaner that followed the link out of the stick
        // would be likely to delete it.
        std::ofstream(temp.path() / "outside" / "keep.lnk") << "not on the drive";
    }
    // The final report without its first line, which holds the time of the start.
    static std::vector<std::string> ReportBody(const std::string& text) {
        // Empty lines are kept and a last line without a line end counts too: "head\n\nDone\n"
        // gives "" and "Done". Empty text gives an empty list, hence the check before the erase.
        std::vector<std::string> lines;
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        if (!lines.empty()) lines.erase(lines.begin());
        return lines;
    }
    static std::map<std::string, std::string> Contents(const fs::path& root) {
        // Cuts the times off each description, so "dir/2/m170.5/c170.5" becomes "dir/2". Two
        // sticks are built at different moments, so only kind, bytes and attributes can be equal
        // between them.
        auto snapshot = Snapshot(root);
        for (auto& [path, what] : snapshot) what = what.substr(0, what.find("/m"));
        return snapshot;
    }
};

// The cleaner the window starts, on a copy of the same stick: its report and the tree it leaves.
struct WindowRun {
    // Has the shape ReportBody returns: UTF-8 lines without the one that holds the start time.
    std::vector<std::string> report;
};

WindowRun CleanAsTheWindowDoes(const fs::path& root, int removeFound, int removeOffice) {
    DriveMap map;
    // The command line calls its folder D:, as the JSON test shows, so the two reports can agree
    // only where they do not depend on the letter.
    map.Assign(u'E', root);
    LinuxFileSystem files(map);
    FakeWindowSystem windows;
    FakeVolumes volumes;
    FakeSystem system;
    NullRegistry registry;
    Program program{Platform{windows, volumes, files, registry, system}};
    program.settings.RemoveFoundFolders = removeFound;
    program.settings.RemoveTemporaryOfficeFiles = removeOffice;
    windows.CreateControl(ControlSpecOf(DriveList));
    windows.ListAppend(DriveList, u"FLASH - E:");
    // The list must exist and hold the entry before it can be selected, and the log must exist
    // before CleanDrive runs, because the report is read back from it.
    windows.Select(DriveList, 0);
    windows.CreateControl(ControlSpecOf(LogView));
    CleanDrive(program);
    WindowRun run;
    auto lines = windows.Lines(LogView);
    // Starts at 1 to leave out the line with the start time, as ReportBody does.
    for (std::size_t i = 1; i < lines.size(); ++i) run.report.push_back(Utf16ToUtf8(lines[i]));
    return run;
}

// Cleans two equal sticks, one through the window's path and one through the process, and expects
// equal reports and trees. A change to one path that the other lacks shows up here.
TEST_F(CliTest, SameCountersAndSameTreeAsTheWindow) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        int removeFound, removeOffice;
    } cases[] = {
        {"stored settings (none)", {}, 0, 0},
        {"both removals", {"--remove-found", "--remove-office-temp=1"}, 1, 1},
        {"FOUND only", {"--remove-found=1", "--remove-office-temp=0"}, 1, 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path window = Stick("window" + std::to_string(n), InfectedLayout());
        // Only this line advances n, so a pair shares its number: window0 with cli0, then window1
        // with cli1.
        const fs::path cli = Stick("cli" + std::to_string(n++), InfectedLayout());
        const WindowRun expected = CleanAsTheWindowDoes(window, c.removeFound, c.removeOffice);

        std::vector<std::string> args{"clean", cli.string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const CliResult result = Cli(args);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(ReportBody(result.out), expected.report);
        EXPECT_EQ(Contents(cli), Contents(window));
    }
    // All the cleans above met the link to this folder, and none may have gone through it.
    EXPECT_TRUE(Exists(temp.path() / "outside" / "keep.lnk"));
}

TEST_F(CliTest, OptionsDefaultToTheWindowsStoredSettingsWhichAreNeverWritten) {
    {
        // The block ends the store's life before the snapshot is taken and before the program
        // opens the same folder.
        RegistryFileStore store(temp.path() / "config" / "tarvalis");
        // One setting is on and the other off, so a program that ignored the store or mixed the
        // two up would fail the checks on the first stick.
        SaveSetting(store, u"RemoveFoundFolders", 1);
        SaveSetting(store, u"RemoveTemporaryOfficeFiles", 0);
    }
    const auto storeBefore = Snapshot(temp.path() / "config");
    // Were nothing stored, the comparison at the end would hold between two empty maps and prove
    // nothing.
    ASSERT_FALSE(storeBefore.empty());

    const fs::path stored = Stick("stored", InfectedLayout());
    EXPECT_EQ(Cli({"clean", stored.string()}).exitCode, 0);
    EXPECT_FALSE(Exists(stored / "FOUND.000"));
    EXPECT_TRUE(Exists(stored / "~$Отчёт.docx"));

    // Both options are now the opposite of the stored values, so each one has to win over the
    // store.
    const fs::path overridden = Stick("overridden", InfectedLayout());
    EXPECT_EQ(
        Cli({"clean", overridden.string(), "--remove-found=0", "--remove-office-temp"}).exitCode,
        0);
    EXPECT_TRUE(Exists(overridden / "FOUND.000"));
    EXPECT_FALSE(Exists(overridden / "~$Отчёт.docx"));
    // The snapshot holds modification and change times, so even writing the same values back would
    // show.
    EXPECT_EQ(Snapshot(temp.path() / "config"), storeBefore);
}

TEST_F(CliTest, DryRunLeavesEveryByteAttributeAndTimeAndReportsWhatARunDoes) {
    const fs::path stick = Stick("stick", InfectedLayout());
    const fs::path copy = Stick("copy", InfectedLayout());
    // The change time is part of this, and a program cannot set it back. An attribute altered and
    // then put back would therefore still be seen.
    const auto before = Snapshot(stick);

    const CliResult dry = Cli({"clean", stick.string(), "--dry-run", "--remove-found=1"});
    EXPECT_EQ(dry.exitCode, 0) << dry.err;
    EXPECT_EQ(Snapshot(stick), before);

    const CliResult real = Cli({"clean", copy.string(), "--remove-found=1"});
    EXPECT_EQ(real.exitCode, 0) << real.err;
    // The dry run has to foresee the same lines and counters that the real run reports on an equal
    // stick.
    EXPECT_EQ(ReportBody(dry.out), ReportBody(real.out));
    EXPECT_NE(Snapshot(copy), Snapshot(stick));  // the real run did change its copy
}

// Each case pairs a command line with a piece of the message expected in each language. The 22
// cases run under 3 Russian and 5 English environments, 176 runs in all, on one stick that none of
// them may change.
TEST_F(CliTest, BadInputsGiveTheirCodeAndOneLineAndTouchNothing) {
    const fs::path stick = Stick("stick", InfectedLayout());
    fs::path file = temp.path() / "a-file";
    std::ofstream(file) << "x";
    const auto before = Snapshot(stick);
    struct Case {
        std::vector<std::string> args;
        const char* russian;
        const char* english;
    } cases[] = {
        {{}, "не указана команда", "no command given"},
        {{"scrub", stick.string()}, "неизвестная команда «scrub»", "unknown command 'scrub'"},
        {{"clean"}, "не указан носитель", "no drive given"},
        {{"clean", stick.string(), "--frob"},
         "неизвестный параметр «--frob» команды «clean»",
         "unknown option '--frob' for the command 'clean'"},
        {{"--frob", "clean", stick.string()},
         "неизвестный параметр «--frob»",
         "unknown option '--frob'"},
        {{"clean", stick.string(), "--remove-found=2"},
         "у --remove-found значение 1 или 0",
         "--remove-found takes 1 or 0"},
        {{"clean", stick.string(), "--json=maybe"}, "«maybe»", "'maybe'"},
        {{"clean", stick.string(), "extra"},
         "лишний аргумент «extra»",
         "unexpected argument 'extra'"},
        // A word after a switch that is no switch value is an operand.
        {{"clean", "--dry-run", "maybe", stick.string()}, "лишний аргумент", "unexpected argument"},
        {{"clean", "Q:"}, "носителя Q: нет", "there is no drive Q:"},
        {{"clean", "C:"}, "несъёмный диск", "is a fixed disk"},
        {{"clean", "/"}, "несъёмный диск", "is a fixed disk"},
        {{"clean", (temp.path() / "none").string()},
         "нет такого носителя или папки",
         "no such drive or folder"},
        {{"clean", file.string()}, "нет такого носителя или папки", "no such drive or folder"},
        {{"clean", stick.string(), "--dry-run", "--quarantine", "/tmp"},
         "не сочетается",
         "cannot go with it"},
        {{"--dry-run", "clean", stick.string(), "--quarantine=/tmp"},
         "не сочетается",
         "cannot go with it"},
        {{"clean", stick.string(), "--quarantine"},
         "для --quarantine нужна папка",
         "--quarantine needs a folder"},
        {{"list", "--now"}, "неизвестный параметр «--now»", "unknown option '--now'"},
        {{"--now", "list"}, "неизвестный параметр «--now»", "unknown option '--now'"},
        {{"clean", stick.string(), "--quarantine", (temp.path() / "q\xff").string()},
         "должен быть текстом UTF-8",
         "must be UTF-8 text"},
        {{"clean", (temp.path() / "a:b").string()},
         "не может быть двоеточия",
         "cannot hold a colon"},
        {{"restore", (temp.path() / "nothing").string(), stick.string()},
         "нет описи",
         "holds no quarantine manifest"},
    };
    // The messages locale, as the C library takes it: LC_ALL over LC_MESSAGES over LANG.
    const std::map<std::string, std::string> russian[] = {
        {{"LANG", "ru_RU.UTF-8"}},
        {{"LANG", "C"}, {"LC_MESSAGES", "ru_RU.UTF-8"}},
        {{"LANG", "en_US.UTF-8"}, {"LC_ALL", "ru_UA.UTF-8"}},
    };
    // Any language other than Russian gets English: in the fourth entry LC_MESSAGES asks for
    // German and outranks the Russian LANG.
    const std::map<std::string, std::string> english[] = {
        {{"LANG", "C"}},
        {{"LANG", "en_US.UTF-8"}},
        {{"LANG", ""}},
        {{"LANG", "ru_RU.UTF-8"}, {"LC_MESSAGES", "de_DE.UTF-8"}},
        {{"LANG", "ru_RU.UTF-8"}, {"LC_ALL", "C.UTF-8"}},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (auto& a : c.args) joined += a + " ";
        for (bool inRussian : {true, false}) {
            // The two arrays differ in length and so in type. A span gives both branches of the
            // conditional one type to loop over.
            for (const auto& env :
                 inRussian ? std::span<const std::map<std::string, std::string>>(russian)
                           : std::span<const std::map<std::string, std::string>>(english)) {
                std::string locale;
                for (auto& [k, v] : env) locale += k + "=" + v + " ";
                SCOPED_TRACE(locale + joined);
                CliRun run;
                // Spawn drops the inherited LC_ALL and LC_MESSAGES, so apart from the default
                // LANG, which each entry replaces, the language depends on this entry alone.
                run.env = env;
                const CliResult result = Cli(c.args, run);
                EXPECT_EQ(result.exitCode, 2);
                EXPECT_EQ(result.out, "");
                // Only a part of the message is looked for, so the wording around it may change
                // without touching this table.
                EXPECT_NE(result.err.find(inRussian ? c.russian : c.english), std::string::npos)
                    << result.err;
                EXPECT_EQ(result.err.rfind("tarvalis-cli: ", 0), 0u) << result.err;
                // Together with the prefix check this makes the message exactly one finished line,
                // which a script can read.
                EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
                if (!inRussian) {
                    EXPECT_FALSE(std::regex_search(result.err, std::regex("[а-яА-Я]")))
                        << result.err;
                }
            }
        }
    }
    // One comparison after the loop is enough: a change made by any of the runs would still be
    // visible now.
    EXPECT_EQ(Snapshot(stick), before);
}

// The same line written as administrators write it elsewhere: options before the command or
// after, a value after "=" or a space, and each of the usual words for on and off.
TEST_F(CliTest, OptionsTakeTheUsualSpellings) {
    const fs::path stick = Stick("stick", InfectedLayout());
    const auto before = Snapshot(stick);
    const std::string root = stick.string();
    // Each line must come out as a JSON dry run. In the third, "clean" follows a switch but is no
    // word for on or off, so it stays the command; in the fifth, "true" and "on" are taken as
    // values; in the last, "--" ends the options and the folder follows.
    const std::vector<std::vector<std::string>> dryRuns{
        {"clean", root, "--json", "--dry-run"},
        {"--json", "clean", root, "--dry-run"},
        {"--json", "--dry-run", "clean", root},
        {"--json", "clean", "--dry-run=yes", root},
        {"clean", "--dry-run", "true", root, "--json", "on"},
        {"clean", root, "--dry-run", "1", "--json=TRUE"},
        {"clean", root, "--dry-run=on", "--json", "yes", "--remove-found", "0"},
        {"clean", "--json", "--dry-run", "--", root},
    };
    for (const auto& args : dryRuns) {
        std::string joined;
        for (auto& a : args) joined += a + " ";
        SCOPED_TRACE(joined);
        const CliResult result = Cli(args);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        // Finding this text proves both switches at once: the output is a document, and the run it
        // describes was dry.
        EXPECT_NE(result.out.find(R"("dryRun":true)"), std::string::npos) << result.out;
        EXPECT_EQ(Snapshot(stick), before);
    }
    // Off in every spelling: the report, not a document, and FOUND.000 stays.
    for (const char* off : {"0", "no", "false", "off", "No", "OFF"}) {
        SCOPED_TRACE(off);
        // These are real cleans, so each spelling needs a stick of its own. "off-no" and "off-No"
        // are two folders, since Linux names differ by case.
        const fs::path copy = Stick(std::string("off-") + off, InfectedLayout());
        const CliResult result = Cli({"clean", copy.string(), "--json", off, "--remove-found", off,
                                      std::string("--remove-office-temp=") + off});
        EXPECT_NE(result.exitCode, 2) << result.err;
        // The heading of the plain report shows that --json was switched off. RunCli sees the
        // option too, but checks no schema because the text does not open with a brace.
        EXPECT_EQ(result.out.rfind("Лечение носителя запущено в ", 0), 0u) << result.out;
        EXPECT_TRUE(Exists(copy / "FOUND.000"));
        EXPECT_TRUE(Exists(copy / "~$Отчёт.docx"));
        // The worm's file is gone, so the clean really ran, and what stayed above stayed because
        // of the options.
        EXPECT_FALSE(Exists(copy / "autorun.inf"));
    }
}

// A request for the version or the help wins over everything else on the line, even over an
// unknown option such as --frob, which alone would end with code 2.
TEST_F(CliTest, HelpAndVersionAnywhereOnTheLineInTheUsersLanguage) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--version"}, {"-V"}, {"clean", "E:", "--version"}, {"list", "-V", "--frob"}}) {
        const CliResult version = Cli(args);
        EXPECT_EQ(version.exitCode, 0) << args.back();
        EXPECT_EQ(version.out, "tarvalis-cli 1.93\n");
        EXPECT_EQ(version.err, "");
    }
    struct Language {
        std::map<std::string, std::string> env;
        const char* usage;
    } languages[] = {{{{"LANG", "ru_RU.UTF-8"}}, "Использование:\n"},
                     {{{"LANG", "C"}}, "Usage:\n"}};
    for (const auto& language : languages) {
        CliRun run;
        run.env = language.env;
        // The same six requests run in both languages. The words looked for in the text are
        // commands, options and an exit code, which no translation changes.
        for (const std::vector<std::string>& args :
             std::vector<std::vector<std::string>>{{"--help"},
                                                   {"-h"},
                                                   {"help"},
                                                   {"clean", "--help"},
                                                   {"--json", "watch", "-h"},
                                                   {"clean", "--frob", "--help"}}) {
            const CliResult help = Cli(args, run);
            SCOPED_TRACE(args.back());
            EXPECT_EQ(help.exitCode, 0);
            EXPECT_EQ(help.out.rfind(language.usage, 0), 0u) << help.out;
            for (const char* word : {"list", "clean", "watch", "restore", "--json", "--dry-run",
                                     "--quarantine", "--now", "-V", "yes/no", "schema", "130"})
                EXPECT_NE(help.out.find(word), std::string::npos) << word;
            // Each line fits a terminal of 80 columns.
            const std::u16string text = Utf8ToUtf16(help.out);
            std::size_t start = 0;
            for (std::size_t end; (end = text.find(u'\n', start)) != std::u16string::npos;
                 start = end + 1)
                EXPECT_LE(end - start, 79u) << Utf16ToUtf8(text.substr(start, end - start));
        }
    }
    // A second English locale besides C, to show that the help holds no Cyrillic under it either.
    CliRun british;
    british.env["LANG"] = "en_GB.UTF-8";
    const CliResult english = Cli({"--help"}, british);
    EXPECT_FALSE(std::regex_search(english.out, std::regex("[а-яА-ЯёЁ]"))) << english.out;
}

TEST_F(CliTest, ListAsRowsInEitherLanguageAndAsOneDocument) {
    const fs::path stick = Stick("stick", InfectedLayout());
    CliRun run;
    // Makes the program list the stick's folder as a drive. Spawn removes an inherited value of
    // this variable but applies run.env afterwards, so this one gets through.
    run.env["TARVALIS_EXTRA_DRIVES"] = stick.string();
    const CliResult list = Cli({"list"}, run);
    EXPECT_EQ(list.exitCode, 0) << list.err;
    // The entry, type, label, serial, mount point, file system, tab-separated.
    std::regex row("FLASH - D:\tсъёмный\tFLASH\t[0-9A-F]{4}-[0-9A-F]{4}\t" + stick.string() +
                   "\t[a-z0-9]+\n");
    // The row is searched for rather than compared with the whole output, since the machine may
    // have drives of its own. The label FLASH comes from the file that Stick writes.
    EXPECT_TRUE(std::regex_search(list.out, row)) << list.out;

    // The same run is used again with another language, so the extra drive stays in the list for
    // this call and the next.
    run.env["LANG"] = "C";
    const CliResult english = Cli({"list"}, run);
    EXPECT_TRUE(std::regex_search(
        english.out, std::regex("FLASH - D:\tremovable\tFLASH\t[0-9A-F]{4}-[0-9A-F]{4}\t" +
                                stick.string() + "\t[a-z0-9]+\n")))
        << english.out;

    const CliResult json = Cli({"--json", "list"}, run);
    EXPECT_EQ(json.exitCode, 0) << json.err;
    // The one line end closes the document, so a reader can take the whole output as a single
    // line.
    ASSERT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 1) << json.out;
    EXPECT_EQ(json.out.rfind(R"({"schemaVersion":1,"drives":[)", 0), 0u) << json.out;
    EXPECT_TRUE(std::regex_search(
        json.out,
        std::regex(
            R"(\{"entry":"FLASH - D:","drive":"D:","type":"removable","label":"FLASH","serial":"[0-9A-F]{4}-[0-9A-F]{4}","root":")" +
            stick.string() + R"(","fileSystem":"[a-z0-9]+"\})")))
        << json.out;
}

// The English report is the window's, line for line: the same lines, counters and time.
TEST_F(CliTest, TheReportInEnglishHasTheWindowsLinesAndCounters) {
    // Both runs are real cleans, so each language gets its own equal stick.
    const fs::path ru = Stick("ru", InfectedLayout());
    const fs::path en = Stick("en", InfectedLayout());
    const CliResult russian = Cli({"clean", ru.string(), "--remove-found=1"});
    CliRun posix;
    posix.env["LANG"] = "C";
    const CliResult english = Cli({"clean", en.string(), "--remove-found=1"}, posix);
    EXPECT_EQ(english.exitCode, russian.exitCode);
    const auto a = ReportBody(russian.out), b = ReportBody(english.out);
    // The loop indexes both lists with one counter, so different lengths have to stop the test
    // here.
    ASSERT_EQ(a.size(), b.size()) << english.out;
    EXPECT_EQ(english.out.rfind("Cleaning of the drive started at ", 0), 0u) << english.out;
    const std::regex number("[0-9]+");
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_FALSE(std::regex_search(b[i], std::regex("[а-яА-ЯёЁ]"))) << b[i];
        // Reduces a line to its numbers, each followed by a space: "removed 5, junk 4" gives "5 4
        // ". Lines in two languages can then be compared by their counters, in order.
        auto digits = [&](const std::string& line) {
            std::string all;
            for (std::sregex_iterator it(line.begin(), line.end(), number), end; it != end; ++it)
                all += it->str() + " ";
            return all;
        };
        EXPECT_EQ(digits(b[i]), digits(a[i])) << a[i] << " | " << b[i];
        // Blank lines have to stand in the same places, which the numbers alone would not show.
        EXPECT_EQ(b[i].empty(), a[i].empty());
    }
    EXPECT_EQ(b.back(), "Done! Your files have risen from the ashes! :)");
    // Names from the drive stay as they are: valid UTF-8, under any locale.
    std::string err = english.err;
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(err)), err);
}

// A stick whose sweep must open and read many executables, long enough to be seen running.
std::vector<Node> SlowLayout() {
    // 40 folders of 250 files make 10,000 executables of 13,000 bytes, about 130 MB written for
    // each stick. Making the layout smaller shortens the time in which a signal can catch the
    // sweep.
    std::vector<Node> nodes{FileNode("autorun.inf", 2)};
    for (int d = 0; d < 40; ++d) {
        nodes.push_back(FolderNode("d" + std::to_string(d)));
        for (int f = 0; f < 250; ++f)
            nodes.push_back(FileNode("d" + std::to_string(d) + "/f" + std::to_string(f) + ".exe", 0,
                                     std::string(13000, 'M')));
    }
    return nodes;
}

TEST_F(CliTest, InterruptStopsAsTheStopButtonDoes) {
    // A closed terminal (SIGHUP) and Ctrl+\\ (SIGQUIT) too: none may end the program inside a
    // change it has to undo.
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(signal));
        // Each signal needs a fresh stick, because the condition below waits for autorun.inf to
        // vanish and the run before has already removed it.
        const fs::path stick = Stick("stick" + std::to_string(signal), SlowLayout());
        // The signal comes once the root pass has begun, with the sweep still ahead.
        CliRun run;
        // Spawn asks this in the test process while the program runs, so the disk itself tells
        // when the clean has begun.
        run.interruptWhen = [&stick] { return !Exists(stick / "autorun.inf"); };
        run.signal = signal;
        const CliResult result = Cli({"clean", stick.string()}, run);
        // The program ends with 130 for all four signals. One killed by SIGTERM would show as 128
        // + 15 = 143, but one killed by SIGINT would also give 130, so the closing lines of the
        // report are needed to prove an orderly stop.
        ASSERT_EQ(result.exitCode, 130) << result.out << result.err;
        const auto body = ReportBody(result.out);
        ASSERT_GE(body.size(), 2u);
        // The notice stands apart from the lines before it, after a blank one.
        EXPECT_EQ(body[body.size() - 2], "");
        EXPECT_EQ(body.back(), "Процесс лечения прерван.");
        EXPECT_EQ(result.err, "");
    }
}

// A sweep that lasts well past the first progress line (100 ms) however quick the machine:
// 50,000 executables large enough to be read, made sparse so that they cost little to make.
fs::path AddLongSweep(const fs::path& stick) {
    // 200 folders of 250 files give the 50,000. They are added beside what the stick already
    // holds, and the same path is returned so that the call can wrap Stick.
    for (int d = 0; d < 200; ++d) {
        const fs::path folder = stick / ("d" + std::to_string(d));
        fs::create_directories(folder);
        for (int f = 0; f < 250; ++f) {
            const fs::path file = folder / ("f" + std::to_string(f) + ".exe");
            // The braces matter: with parentheses this would declare a variable named file instead
            // of creating the file.
            std::ofstream{file};
            fs::resize_file(file, 13000);
        }
    }
    return stick;
}

TEST_F(CliTest, AProgressLineOnATerminalIsGoneAtTheEnd) {
    // autorun.inf is the only item laid out by hand; the rest is there to make the sweep last.
    const fs::path stick = AddLongSweep(Stick("stick", {FileNode("autorun.inf", 2)}));
    CliRun run;
    // The progress line is looked for on a pseudo-terminal. The other cleans here write to a pipe,
    // and several of them expect that to stay empty.
    run.errorOnTerminal = true;
    const CliResult result = Cli({"clean", stick.string(), "--dry-run"}, run);
    EXPECT_EQ(result.exitCode, 0);
    // Redrawn in place: each line starts with a carriage return and is padded to one width.
    EXPECT_EQ(result.err.rfind("\rпросмотрено записей: ", 0), 0u) << result.err;
    // The folder as the user knows it: under the folder given for the drive, with "/".
    // (A long one keeps its end, after "…".)
    EXPECT_TRUE(std::regex_search(
        result.err, std::regex(", папка (" + stick.string() + "|…[^ ]*/stick)/d[0-9]")))
        << result.err;
    // The program works with a drive letter inside, but the user gave a folder and must see that
    // folder.
    EXPECT_EQ(result.err.find("D:\\"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find('\n'), std::string::npos);
    // Going back, writing 79 spaces and going back again wipes the line and leaves the cursor at
    // its start. Spawn keeps these carriage returns because no line feed follows them.
    const std::string blank = "\r" + std::string(79, ' ') + "\r";
    // A shorter text would make the subtraction below wrap round, so the test stops here first.
    ASSERT_GE(result.err.size(), blank.size());
    EXPECT_EQ(result.err.substr(result.err.size() - blank.size()), blank);
    // Standard output has the report alone.
    EXPECT_EQ(result.out.find("просмотрено"), std::string::npos);
    EXPECT_EQ(ReportBody(result.out).back(), "Готово! Ваши файлы возродились из пепла! :)");
}

TEST_F(CliTest, AClosedOutputEndsQuietly) {
    const fs::path stick = Stick("stick", InfectedLayout());
    CliRun run;
    // The reading end closes right after the start, so the program writes into a broken pipe. Were
    // it killed by SIGPIPE, the exit code would be 128 + 13 = 141 and not 0.
    run.closeOutput = true;
    const CliResult result = Cli({"clean", stick.string(), "--json"}, run);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitCode, 0);
}

#ifdef TARVALIS_HAVE_QT_JSON
// A parse error fails the test but does not end it. The caller then gets an empty object, whose
// fields read as empty values and fail the checks that follow.
QJsonObject ParseJson(const std::string& text) {
    QJsonParseError error{};
    QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    return doc.object();
}

TEST_F(CliTest, JsonNamesEveryActionWithItsRuleAndOutcome) {
    std::vector<Node> nodes = InfectedLayout();
    nodes.push_back(
        FileNode("bad\xff"
                 "name.txt",
                 2, "latin-1"));
    const fs::path stick = Stick("stick", nodes);
    for (bool dry : {false, true}) {
        SCOPED_TRACE(dry ? "dry run" : "real run");
        // The real run goes first and changes its stick, so the dry run gets a new one with the
        // same entries.
        const fs::path root = dry ? Stick("dry", nodes) : stick;
        std::vector<std::string> args{"clean", root.string(), "--json", "--remove-found=1",
                                      "--remove-office-temp=1"};
        if (dry) args.push_back("--dry-run");
        const CliResult result = Cli(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        ASSERT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1);
        const QJsonObject doc = ParseJson(result.out);
        EXPECT_EQ(doc["drive"].toString(), "D:");
        EXPECT_EQ(doc["label"].toString(), "FLASH");
        EXPECT_TRUE(QRegularExpression("^[0-9A-F]{4}-[0-9A-F]{4}$")
                        .match(doc["serial"].toString())
                        .hasMatch());
        EXPECT_FALSE(doc["fileSystem"].toString().isEmpty());
        EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$)")
                        .match(doc["started"].toString())
                        .hasMatch());
        EXPECT_EQ(doc["ended"].toString(), "done");
        EXPECT_EQ(doc["dryRun"].toBool(), dry);
        // The same counts are expected of both runs: a dry run counts what it would have done.
        const QJsonObject counters = doc["counters"].toObject();
        EXPECT_EQ(counters["foldersRestored"].toInt(), 2);  // Документы, Фото
        EXPECT_EQ(counters["filesRestored"].toInt(), 2);  // Прочти меня.txt, bad\xffname.txt
        EXPECT_EQ(counters["virusesRemoved"].toInt(), 5);  // autorun, napulj, 2 decoys, setup.exe
        EXPECT_EQ(counters["junkRemoved"].toInt(), 4);     // desktop.ini, RECYCLER, ~$, FOUND

        // The key joins the path and what was done, because one path can have two actions: a
        // hidden folder is first found and then reset. The value is the rule, with FAILED added
        // when the action did not succeed.
        std::map<std::string, std::string> actions;
        QJsonObject odd;
        for (const auto& value : doc["actions"].toArray()) {
            const QJsonObject a = value.toObject();
            const QString path = a["path"].toString();
            // carriedOut is true only for a change really made. It is false for each action of a
            // dry run, for a failed one, and for "hidden attribute found", which records a finding
            // and changes nothing.
            EXPECT_EQ(
                a["carriedOut"].toBool(),
                !dry && a["succeeded"].toBool() && a["done"].toString() != "hidden attribute found")
                << path.toStdString();
            // The field appears only for a name that is not text. Such a name has no stable form
            // in a key, so a placeholder replaces it.
            if (a.contains("pathIsText")) odd = a;
            actions[(a.contains("pathIsText") ? std::string("<not text>") : path.toStdString()) +
                    " | " + a["done"].toString().toStdString()] =
                a["rule"].toString().toStdString() + (a["succeeded"].toBool() ? "" : " FAILED");
        }
        // These 20 actions hold for both runs, so the dry run must also foresee that the link will
        // fail. The folder RECYCLER is reported as "recycler", so the match ignores case and the
        // path need not keep the stick's spelling.
        const std::map<std::string, std::string> expected{
            {"desktop.ini | deleted", "fixed removal 2"},
            {"autorun.inf | deleted", "fixed removal 4"},
            {"napulj | folder removed", "fixed removal 7"},
            {"recycler | folder removed", "fixed removal 9"},
            {"Документы.lnk | deleted", "decoy"},
            {"ўФото.exe | deleted", "decoy"},
            {"~$Отчёт.docx | deleted", "Office temporary file"},
            {"FOUND.000 | folder removed", "FOUND folder"},
            {"Документы | hidden attribute found", "restore"},
            {"Документы | attributes reset", "restore"},
            {"Фото | hidden attribute found", "restore"},
            {"Фото | attributes reset", "restore"},
            {"Прочти меня.txt | hidden attribute found", "restore"},
            {"Прочти меня.txt | attributes reset", "restore"},
            {"plain.txt | attributes reset", "restore"},
            {".tarvalis-label | attributes reset", "restore"},
            // A link's attributes are left alone on Linux; the failure shows.
            {"outside | attributes reset", "restore FAILED"},
            {"Фото/2024/setup.exe | deleted", "infected executable"},
            {"<not text> | hidden attribute found", "restore"},
            {"<not text> | attributes reset", "restore"},
        };
        // Qt reads the lone surrogate as U+FFFD, so the raw unit is checked in the text itself.
        EXPECT_NE(result.out.find(R"("path":"bad\udcffname.txt","pathIsText":false)"),
                  std::string::npos);
        EXPECT_FALSE(odd.isEmpty());
        for (const auto& [key, rule] : expected) {
            auto it = actions.find(key);
            // A missing action is noted and the loop goes on, so one run of the test names them
            // all.
            if (it == actions.end()) {
                ADD_FAILURE() << "missing: " << key;
                continue;
            }
            EXPECT_EQ(it->second, rule) << key;
        }
        // With each expected key found above, equal sizes leave no room for an action that nobody
        // expected, such as one on clean.exe.
        EXPECT_EQ(actions.size(), expected.size());
    }
}
#endif

}  // namespace
}  // namespace tarvalis::test

namespace tarvalis::test {
namespace {

// Takes a stick through a clean with quarantine and back. The paths missing after the clean are
// worked out from the two trees and not listed by hand, so a new entry in the layout is covered as
// well.
TEST_F(CliTest, QuarantineThenRestoreGivesBackEveryDeletedFileExactly) {
    const fs::path stick = Stick("stick", InfectedLayout());
    const auto before = Contents(stick);
    const fs::path quarantine = temp.path() / "quarantine";

    const CliResult clean = Cli({"clean", stick.string(), "--quarantine", quarantine.string(),
                                 "--remove-found", "--remove-office-temp"});
    ASSERT_EQ(clean.exitCode, 0) << clean.err;
    EXPECT_EQ(clean.err, "");
    const auto cleaned = Contents(stick);
    std::vector<std::string> deleted;
    for (const auto& [path, what] : before)
        if (!cleaned.count(path)) deleted.push_back(path);
    // Guards against a clean that removed next to nothing, which would leave little to restore.
    // The layout loses 12 paths here, counting the files inside removed folders.
    EXPECT_GE(deleted.size(), 10u);

    const CliResult restore = Cli({"restore", quarantine.string(), stick.string()});
    ASSERT_EQ(restore.exitCode, 0) << restore.err;
    EXPECT_EQ(restore.err, "");
    const auto restored = Contents(stick);
    for (const auto& path : deleted) {
        SCOPED_TRACE(path);
        // A missing path has to stop the test before at() is called, since at() throws for an
        // unknown key.
        ASSERT_TRUE(restored.count(path));
        EXPECT_EQ(restored.at(path), before.at(path));  // kind, bytes and attributes
    }
    // What the clean did not delete stays as the clean left it.
    for (const auto& [path, what] : cleaned) EXPECT_EQ(restored.at(path), what) << path;
    // The loops cover what was deleted and what was left; equal sizes show that the restore added
    // nothing else.
    EXPECT_EQ(restored.size(), before.size());

    // A second restore finds every file back in place and overwrites none.
    const CliResult again = Cli({"restore", quarantine.string(), stick.string()});
    // Code 1 marks a restore that could not put every item back, which is not the 2 given for a
    // bad command line.
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find("не перезаписан"), std::string::npos);
    EXPECT_EQ(Contents(stick), restored);
}

TEST_F(CliTest, AnItemWhoseCopyFailsIsNotDeletedAndItsActionSaysWhy) {
    // A pipe in a decoy's name: the file system refuses to open it for reading, so no copy.
    const fs::path stick = Stick("stick", {FileNode("autorun.inf", 2), FileNode("a.lnk")});
    // The pipe is made by hand after the layout, and its .lnk name brings it under the decoy rule.
    ASSERT_EQ(::mkfifo((stick / "Photos.lnk").c_str(), 0644), 0);
    const fs::path quarantine = temp.path() / "quarantine";
    const CliResult json =
        Cli({"clean", stick.string(), "--json", "--quarantine", quarantine.string()});
    // The clean ended with an item left behind.
    EXPECT_EQ(json.exitCode, 3) << json.err;
    EXPECT_TRUE(Exists(stick / "Photos.lnk"));
    EXPECT_FALSE(Exists(stick / "a.lnk"));
    EXPECT_FALSE(Exists(stick / "autorun.inf"));
    EXPECT_NE(json.out.find(R"({"path":"Photos.lnk","rule":"decoy","done":"deleted",)"
                            R"("succeeded":false,"carriedOut":false,"reason":"не удалён: файл )"
                            R"(на носителе не удалось прочитать","cleanerPath":"Photos.lnk"})"),
              std::string::npos)
        << json.out;
    // Nothing of it is left in the quarantine, and the manifest names only what went.
    std::string manifest;
    // The quarantine holds one folder for each clean, with the copies under data and their list in
    // manifest.tsv. Only one clean has run so far.
    for (auto& run : fs::directory_iterator(quarantine)) {
        EXPECT_FALSE(Exists(run.path() / "data" / "Photos.lnk"));
        manifest = ReadAll(run.path() / "manifest.tsv");
    }
    EXPECT_NE(manifest.find("file\tautorun.inf\t1\t"), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("file\ta.lnk\t1\t"), std::string::npos) << manifest;
    EXPECT_EQ(manifest.find("Photos.lnk"), std::string::npos) << manifest;

    // Without --json, the report as usual and one line on standard error for the kept item.
    const CliResult text = Cli({"clean", stick.string(), "--quarantine", quarantine.string()});
    EXPECT_EQ(text.exitCode, 3);
    EXPECT_EQ(text.err, "tarvalis-cli: " + (stick / "Photos.lnk").string() +
                            " не удалён: файл на носителе не удалось прочитать\n");
}

TEST_F(CliTest, AHeldEntryWhoseNameIsTakenAtTheRootSaysSoAndEndsWithCode3) {
    // A worm's holder folder (a no-break space) whose a.txt would replace the root's own.
    const fs::path stick =
        Stick("stick", {FolderNode("\u00A0", 2 | 4), FileNode("\u00A0/a.txt", 2, "held"),
                        FileNode("\u00A0/b.txt", 0, "held"), FileNode("A.TXT", 0, "root's")});
    // b.txt has no namesake at the root. a.txt meets A.TXT, which counts as the same name although
    // Linux could hold both, since the drive's names are matched without regard to case.
    const std::string reason = "не перенесён в корень: там уже есть элемент с этим именем";
    // The dry run comes first and leaves the stick as it was, so the real clean can use the same
    // one and has to give the same answer.
    for (const bool dryRun : {true, false}) {
        SCOPED_TRACE(dryRun ? "dry run" : "clean");
        std::vector<std::string> args = {"clean", stick.string(), "--json"};
        if (dryRun) args.push_back("--dry-run");
        const CliResult json = Cli(args);
        // The owner's file is safe in the holder but not where the owner looks for it.
        EXPECT_EQ(json.exitCode, 3) << json.err;
        // The path is given with "/" and cleanerPath with the cleaner's own backslash. carriedOut
        // is false in both rounds, since the move fails in the real one as well.
        EXPECT_NE(json.out.find("{\"path\":\"\u00A0/a.txt\","
                                R"("rule":"holder folder",)"
                                R"("done":"moved to the root","succeeded":false,)"
                                R"("carriedOut":false,"reason":")" +
                                reason + "\",\"cleanerPath\":\"\u00A0\\\\a.txt\"}"),
                  std::string::npos)
            << json.out;
        EXPECT_EQ(json.err,
                  "tarvalis-cli: " + (stick / "\u00A0" / "a.txt").string() + " " + reason + "\n");
    }
    EXPECT_EQ(ReadAll(stick / "A.TXT"), "root's");
    EXPECT_EQ(ReadAll(stick / "\u00A0" / "a.txt"), "held");
    // The file was laid out with attribute 2. It could not be moved, yet its attributes were still
    // reset, so the owner can see it in the holder.
    EXPECT_EQ(StoredAttributes(stick / "\u00A0" / "a.txt"), 0u);
    // The entry without a rival did reach the root, so one clash does not hold up the others.
    EXPECT_EQ(ReadAll(stick / "b.txt"), "held");
}

TEST_F(CliTest, TheOwnersAutorunInfFolderIsNoItemLeftBehind) {
    // A guard against autorun worms: a folder where the worm would write its file.
    const fs::path stick =
        Stick("stick", {FolderNode("AUTORUN.INF", 1 | 2 | 4),
                        FolderNode("AUTORUN.INF/guard", 2 | 4), FileNode("a.lnk")});
    const CliResult json = Cli({"clean", stick.string(), "--json"});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(json.err, "");
    // In the JSON test this rule deletes the file autorun.inf. For a folder of that name no action
    // may appear, not even a failed one, which would also have changed the exit code.
    EXPECT_EQ(json.out.find("fixed removal 4"), std::string::npos) << json.out;
    EXPECT_TRUE(fs::is_directory(stick / "AUTORUN.INF" / "guard"));
    // The decoy is gone, so the folder was kept by a clean that did its work.
    EXPECT_FALSE(Exists(stick / "a.lnk"));
}

TEST_F(CliTest, AnInterruptedRestoreLeavesNoFileHalfWritten) {
    std::vector<Node> nodes{FolderNode("RECYCLER")};
    // Each file holds 5,000 copies of one letter chosen by its number: f0 has "a", f27 has "b". A
    // file cut short or given another's bytes differs from what is expected.
    for (int i = 0; i < 400; ++i)
        nodes.push_back(
            FileNode("RECYCLER/f" + std::to_string(i), 0, std::string(5000, 'a' + i % 26)));
    const fs::path stick = Stick("stick", nodes);
    const fs::path quarantine = temp.path() / "quarantine";
    ASSERT_EQ(Cli({"clean", stick.string(), "--quarantine", quarantine.string()}).exitCode, 0);
    // The condition below waits for f0 to come back, so it would hold at once if the clean had
    // left the folder in place.
    ASSERT_FALSE(Exists(stick / "RECYCLER"));

    CliRun run;
    // The first file in place means that the restore has begun, with most of the 400 still to
    // come. The signal is the default one, SIGINT.
    run.interruptWhen = [&stick] { return Exists(stick / "RECYCLER" / "f0"); };
    const CliResult stopped = Cli({"restore", quarantine.string(), stick.string()}, run);
    EXPECT_EQ(stopped.exitCode, 130) << stopped.err;
    EXPECT_NE(stopped.err.find("tarvalis-cli: восстановление прервано\n"), std::string::npos)
        << stopped.err;
    // Counts the files that are back and compares each one whole. A missing file is allowed, a
    // partial one is not.
    auto check = [&] {
        int back = 0;
        for (int i = 0; i < 400; ++i) {
            const fs::path file = stick / "RECYCLER" / ("f" + std::to_string(i));
            if (!Exists(file)) continue;
            ++back;
            EXPECT_EQ(ReadAll(file), std::string(5000, 'a' + i % 26)) << file;
        }
        return back;
    };
    const int first = check();
    // Both bounds are needed: with 0 or 400 files back, the signal would not have fallen in the
    // middle of the restore and the check above would show nothing.
    EXPECT_GT(first, 0);
    EXPECT_LT(first, 400);

    // The rest comes back on a second run; what is there already stays as it is.
    const CliResult rest = Cli({"restore", quarantine.string(), stick.string()});
    // The files from the first run are already there and are not overwritten, so the code is 1
    // even though all 400 are now in place.
    EXPECT_EQ(rest.exitCode, 1);
    EXPECT_EQ(check(), 400);
}

TEST_F(CliTest, QuarantineOnTheDriveItselfIsRefusedAndNothingIsTouched) {
    const fs::path stick = Stick("stick", InfectedLayout());
    const auto before = Snapshot(stick);
    // Tries a new folder at the root, one several levels down whose parents do not exist yet, and
    // the stick itself. The refusal therefore has to work from the path and not from a folder that
    // is already there.
    for (const fs::path& inside : {stick / "q", stick / "Фото" / "new" / "deeper", stick}) {
        SCOPED_TRACE(inside.string());
        const CliResult result = Cli({"clean", stick.string(), "--quarantine", inside.string()});
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_NE(result.err.find("на самом носителе"), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
        // The refusal comes before any folder is made: a created quarantine would show up here as
        // a new entry.
        EXPECT_EQ(Snapshot(stick), before);
    }
}

TEST_F(CliTest, ADamagedManifestIsNoWayOntoTheDrive) {
    const fs::path stick = Stick("stick", {FileNode("keep.txt")});
    // The folder of a single run is built by hand and given to restore directly, while the other
    // tests give the quarantine folder above it.
    const fs::path run = temp.path() / "q" / "run";
    fs::create_directories(run / "data");
    std::ofstream(run / "data" / "x") << "x";
    // A path that climbs out of the drive, one that names the root, and a cut line.
    std::ofstream(run / "manifest.tsv")
        << "# tarvalis-cli quarantine 1\n# drive\tD:\tserial\t0000-0001\tlabel\tX\n"
        << "file\t..\\.."
           "\\escaped\t1\t2d711642b726b04401627ca9fbac32f5c8530fb1903cc4db02258717921a4881\t0\tT\n"
        << "folder\t\t0\t\t16\tT\n"
        << "file\tx\t1\n";
    const auto before = Snapshot(stick);
    const CliResult result = Cli({"restore", run.string(), stick.string()});
    EXPECT_EQ(result.exitCode, 1);
    // One line of output for each of the three bad entries: a bad one is reported and skipped, and
    // the reading goes on to the next.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 3) << result.err;
    // Times are compared as well, so the entry with an empty path may not even have altered the
    // root's contents for a moment.
    EXPECT_EQ(Snapshot(stick), before);
    EXPECT_FALSE(Exists(temp.path() / "escaped"));
}

}  // namespace
}  // namespace tarvalis::test
