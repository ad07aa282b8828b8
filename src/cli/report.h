#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/clean_counters.h"
#include "core/clean_record.h"
#include "platform/console.h"
#include "platform/volumes.h"

namespace tarvalis {

enum class CleanEnding { Done, NoMedia, Stopped };

// One action of the cleaner's, as the reports name it.
struct ReportedAction {
    std::u16string path;  // relative to the drive's root, with the cleaner's "\\"
    CleanRule rule = CleanRule::FixedRemoval;
    int fixedIndex = 0;
    CleanAction action = CleanAction::Deleted;
    bool succeeded = false;
    std::u16string reason;  // why it was not done, when the program knows
};

// An entry the clean set out to change that is still there as it was.
struct LeftBehindItem {
    std::u16string path;  // as the user knows it
    std::u16string why;   // "not deleted: permission denied" and the like
};

// What one clean of one drive did: the one record that every report of it is written from.
struct CleanReport {
    std::u16string drive;  // "E:"
    std::optional<VolumeInfo> volume;
    std::u16string fileSystem;
    std::chrono::system_clock::time_point started;
    bool dryRun = false;
    bool quarantined = false;
    bool manifestSaved = true;  // the quarantine's, when there is one
    CleanEnding ending = CleanEnding::Done;
    CleanCounters counters;
    std::u16string windowReport;  // the window's report view, one Russian line per line
    std::vector<ReportedAction> actions;
    std::vector<LeftBehindItem> leftBehind;
    char16_t separator = u'\\';  // the system's, for the paths of the JSON
};

// The report as the window writes it, in the current language, ending with a line end.
std::u16string CleanReportText(const CleanReport& report);

// The clean as one JSON document on one line, ending with a line end.
std::u16string CleanReportJson(const CleanReport& report);

// The error lines of a clean, without the program's name: one for each entry left behind,
// then the quarantine's if its manifest could not be saved.
std::vector<std::u16string> CleanErrorLines(const CleanReport& report);

// The exit code the clean ends the program with.
int CleanExitCode(const CleanReport& report);

// One drive of the list.
struct DriveRow {
    std::u16string entry;  // as the window lists it: "FLASH - E:"
    std::u16string drive;  // "E:"
    bool fixed = false;
    std::optional<VolumeInfo> volume;
    DriveDetails details;
};

// A row of `list`: tab-separated, ending with a line end.
std::u16string DriveRowText(const DriveRow& row);

// `list --json`: one document, ending with a line end.
std::u16string DriveListJson(const std::vector<DriveRow>& rows);

}  // namespace tarvalis
