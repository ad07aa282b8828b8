#include "cli/report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/messages.h"
#include "support/text_print.h"

namespace tarvalis {
namespace {

using test::N;
using namespace std::chrono;

class ReportTest : public ::testing::Test {
  protected:
    void SetUp() override { saved_ = CurrentLanguage(); }
    void TearDown() override { SetLanguage(saved_); }

  private:
    Language saved_ = Language::Russian;
};

const std::u16string kWindowReport =
    u"Лечение носителя запущено в 12:03:04\r\n"
    u">>> 1 папок восстановлено.\r\n"
    u">>> 2 файлов восстановлено.\r\n"
    u">>> 3 вирусных элементов удалено.\r\n"
    u">>> 0 мусорных элементов удалено.\r\n"
    u"Готово! Ваши файлы возродились из пепла! :)";

// A clean on Linux that removed a worm, found a hidden folder and could not delete a decoy.
CleanReport Sample() {
    CleanReport r;
    r.drive = u"E:";
    r.volume = VolumeInfo{u"FLASH", 0x1A2B3C4D};
    r.fileSystem = u"vfat";
    r.started = sys_days{2024y / 5 / 1} + 12h + 3min + 4s + 900ms;
    r.counters = {1, 2, 3, 0};
    r.windowReport = kWindowReport;
    r.separator = u'/';
    r.actions = {
        {u"Фото\\2024\\setup.exe", CleanRule::InfectedExecutable, 0, CleanAction::Deleted, true,
         u""},
        {u"autorun.inf", CleanRule::FixedRemoval, 7, CleanAction::Deleted, true, u""},
        {u"Фото", CleanRule::Restore, 0, CleanAction::HiddenFound, true, u""},
        {u"Документы.lnk", CleanRule::Decoy, 0, CleanAction::Deleted, false, u""},
    };
    r.leftBehind = {{u"/media/stick/Документы.lnk", u"не удалён: отказано в доступе"}};
    return r;
}

TEST_F(ReportTest, OneRecordGivesTheWindowsTextAndTheWholeDocument) {
    const CleanReport r = Sample();
    SetLanguage(Language::Russian);
    EXPECT_EQ(N(CleanReportText(r)), N(kWindowReport + u"\n"));
    SetLanguage(Language::English);
    EXPECT_EQ(N(CleanReportText(r)),
              "Cleaning of the drive started at 12:03:04\r\n"
              ">>> 1 folders restored.\r\n"
              ">>> 2 files restored.\r\n"
              ">>> 3 virus items removed.\r\n"
              ">>> 0 junk items removed.\r\n"
              "Done! Your files have risen from the ashes! :)\n");
    // The document does not depend on the language; paths in it take the system's separator,
    // the cleaner's own path stands beside them.
    for (Language language : {Language::Russian, Language::English}) {
        SetLanguage(language);
        EXPECT_EQ(N(CleanReportJson(r)),
                  R"({"schemaVersion":1,"drive":"E:","label":"FLASH","serial":"1A2B-3C4D",)"
                  R"("fileSystem":"vfat","started":"2024-05-01T12:03:04Z","dryRun":false,)"
                  R"("ended":"done","counters":{"foldersRestored":1,"filesRestored":2,)"
                  R"("virusesRemoved":3,"junkRemoved":0},"actions":[)"
                  R"({"path":"Фото/2024/setup.exe","rule":"infected executable",)"
                  R"("done":"deleted","succeeded":true,"carriedOut":true,)"
                  R"("cleanerPath":"Фото\\2024\\setup.exe"},)"
                  R"({"path":"autorun.inf","rule":"fixed removal 7","done":"deleted",)"
                  R"("succeeded":true,"carriedOut":true,"cleanerPath":"autorun.inf"},)"
                  R"({"path":"Фото","rule":"restore","done":"hidden attribute found",)"
                  R"("succeeded":true,"carriedOut":false,"cleanerPath":"Фото"},)"
                  R"({"path":"Документы.lnk","rule":"decoy","done":"deleted",)"
                  R"("succeeded":false,"carriedOut":false,"cleanerPath":"Документы.lnk"}]})"
                  "\n");
    }
    EXPECT_EQ(CleanErrorLines(r), std::vector<std::u16string>{
                                      u"/media/stick/Документы.lnk не удалён: отказано в доступе"});
    EXPECT_EQ(CleanExitCode(r), kExitLeftBehind);
}

// The parts of the document and the error lines that each kind of run changes.
TEST_F(ReportTest, EachKindOfRunSaysWhatItDidAndEndsWithItsCode) {
    SetLanguage(Language::English);
    struct Case {
        const char* name;
        void (*change)(CleanReport&);
        std::vector<std::string> inJson, notInJson;
        std::vector<std::u16string> errors;
        int exitCode;
    };
    const Case kCases[] = {
        {"nothing left behind",
         [](CleanReport& r) {
             r.actions.pop_back();
             r.leftBehind.clear();
         },
         {R"("ended":"done")"},
         {R"("succeeded":false)"},
         {},
         kExitDone},
        {"dry run: nothing carried out, what it would leave said as a real run says it",
         [](CleanReport& r) { r.dryRun = true; },
         {R"("dryRun":true)", R"("succeeded":true,"carriedOut":false,"cleanerPath":"autorun.inf")"},
         {R"("carriedOut":true)"},
         {u"/media/stick/Документы.lnk не удалён: отказано в доступе"},
         kExitLeftBehind},
        {"quarantine: the copy that failed is the reason, the manifest's loss a line of its own",
         [](CleanReport& r) {
             r.quarantined = true;
             r.manifestSaved = false;
             r.actions.back().reason = u"copy failed: no space left";
             r.leftBehind = {{u"/media/stick/Документы.lnk", u"copy failed: no space left"}};
         },
         {R"("succeeded":false,"carriedOut":false,"reason":"copy failed: no space left",)"},
         {},
         {u"/media/stick/Документы.lnk copy failed: no space left",
          u"the quarantine's manifest could not be saved on the disk"},
         kExitLeftBehind},
        {"a saved manifest is no error",
         [](CleanReport& r) {
             r.quarantined = true;
             r.leftBehind.clear();
         },
         {},
         {R"("reason")"},
         {},
         kExitDone},
        {"no medium: no label, no serial",
         [](CleanReport& r) {
             r.volume.reset();
             r.actions.clear();
             r.leftBehind.clear();
             r.ending = CleanEnding::NoMedia;
         },
         {R"("label":"","serial":"",)", R"("ended":"no media")", R"("actions":[]})"},
         {"FLASH"},
         {},
         kExitNoMedia},
        {"stopped: the stop wins over what is left behind",
         [](CleanReport& r) { r.ending = CleanEnding::Stopped; },
         {R"("ended":"stopped")"},
         {},
         {u"/media/stick/Документы.lnk не удалён: отказано в доступе"},
         kExitStopped},
        {"Windows: paths keep their backslashes",
         [](CleanReport& r) { r.separator = u'\\'; },
         {R"("path":"Фото\\2024\\setup.exe")"},
         {"Фото/2024"},
         {u"/media/stick/Документы.lnk не удалён: отказано в доступе"},
         kExitLeftBehind},
        {"a name that is not UTF-8 is kept and marked",
         [](CleanReport& r) { r.actions[0].path = u"\xDCFF.exe"; },
         {R"("path":"\udcff.exe","pathIsText":false,"rule":"infected executable")",
          R"("cleanerPath":"\udcff.exe")"},
         {},
         {u"/media/stick/Документы.lnk не удалён: отказано в доступе"},
         kExitLeftBehind},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        CleanReport r = Sample();
        c.change(r);
        const std::string json = N(CleanReportJson(r));
        EXPECT_EQ(json.back(), '\n');
        EXPECT_EQ(json.find('\n'), json.size() - 1) << "one line";
        for (const std::string& part : c.inJson)
            EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;
        for (const std::string& part : c.notInJson)
            EXPECT_EQ(json.find(part), std::string::npos) << part << "\n" << json;
        EXPECT_EQ(CleanErrorLines(r), c.errors);
        EXPECT_EQ(CleanExitCode(r), c.exitCode);
        // The text is the window's whatever the run was.
        EXPECT_EQ(N(CleanReportText(r)).substr(0, 41), "Cleaning of the drive started at 12:03:04");
    }
}

TEST_F(ReportTest, DriveRowsAreOneLineEachAndTheListOneDocument) {
    const std::vector<DriveRow> rows = {
        {u"FLASH - E:", u"E:", false, VolumeInfo{u"FLASH", 0x00AB0001}, {u"/media/stick", u"vfat"}},
        // A label and a mount point with a tab and a line end cannot break the rows.
        {u"A\tB - F:", u"F:", true, VolumeInfo{u"A\tB", 0xFFFFFFFF}, {u"/mnt/x\ny", u"ext4"}},
        {u"G:", u"G:", false, std::nullopt, {u"", u""}},
    };
    SetLanguage(Language::English);
    EXPECT_EQ(N(DriveRowText(rows[0])),
              "FLASH - E:\tremovable\tFLASH\t00AB-0001\t/media/stick\tvfat\n");
    const std::string fixed = N(DriveRowText(rows[1]));
    EXPECT_EQ(std::count(fixed.begin(), fixed.end(), '\t'), 5) << fixed;
    EXPECT_EQ(fixed.find('\n'), fixed.size() - 1) << fixed;
    EXPECT_NE(fixed.find("\tfixed\t"), std::string::npos) << fixed;
    EXPECT_NE(fixed.find("\tFFFF-FFFF\t"), std::string::npos) << fixed;
    EXPECT_EQ(N(DriveRowText(rows[2])), "G:\tremovable\t\t\t\t\n");
    SetLanguage(Language::Russian);
    EXPECT_EQ(N(DriveRowText(rows[0])),
              "FLASH - E:\tсъёмный\tFLASH\t00AB-0001\t/media/stick\tvfat\n");
    EXPECT_NE(N(DriveRowText(rows[1])).find("\tнесъёмный\t"), std::string::npos);

    EXPECT_EQ(N(DriveListJson(rows)),
              R"({"schemaVersion":1,"drives":[)"
              R"({"entry":"FLASH - E:","drive":"E:","type":"removable","label":"FLASH",)"
              R"("serial":"00AB-0001","root":"/media/stick","fileSystem":"vfat"},)"
              R"({"entry":"A\tB - F:","drive":"F:","type":"fixed","label":"A\tB",)"
              R"("serial":"FFFF-FFFF","root":"/mnt/x\ny","fileSystem":"ext4"},)"
              R"({"entry":"G:","drive":"G:","type":"removable","label":"","serial":"",)"
              R"("root":"","fileSystem":""}]})"
              "\n");
    EXPECT_EQ(N(DriveListJson({})), "{\"schemaVersion\":1,\"drives\":[]}\n");
}

}  // namespace
}  // namespace tarvalis
