#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/failure_reason.h"

namespace tarvalis {

// The language of the command line's own words; the window programs stay Russian.
enum class Language { Russian, English };

// Chosen once by the entry point, from the user's locale, before anything is printed.
void SetLanguage(Language language);
Language CurrentLanguage();

// Every line the command-line program says, by id. The text of an id in both languages is in
// messages.cpp, side by side; %1, %2 stand for the arguments.
enum class Msg {
    // Errors of the command line.
    NoCommand,
    UnknownCommand,
    UnknownOption,
    UnknownOptionOfCommand,
    BadSwitchValue,
    OptionNeedsFolder,
    DryRunWithQuarantine,
    NoDriveGiven,
    NoQuarantineGiven,
    ExtraArgument,
    // Errors of the drive and the quarantine.
    NotADrive,
    NoSuchDrive,
    NoSuchDriveNamed,
    NoSuchDriveOrFolder,
    FixedDiskNeedsHdd,
    FolderIsFixedDisk,
    HoldsFixedDisk,
    ColonInFolder,
    QuarantineNotText,
    QuarantineOnDrive,
    QuarantineNotWritable,
    CannotReadDrive,
    NotDeleted,
    FolderNotRemoved,
    AttributesNotReset,
    NotMovedNameTaken,
    NotMoved,
    // Why the quarantine kept an item, and what restore could not do.
    QuarantineManifestNotWritten,
    QuarantineManifestNotSaved,
    QuarantineFolderNotMade,
    QuarantineCopyNotMade,
    QuarantineSourceUnreadable,
    QuarantineCopyNotWritten,
    QuarantineChangedSinceCopy,
    RestoreLineDamaged,
    RestoreFolderNotMade,
    RestoreLinkUnrestorable,
    RestoreLinkNotMade,
    RestoreNoCopy,
    RestoreCopyMismatch,
    RestoreNameTaken,
    RestoreNotWritten,
    NoManifest,
    NoDriveWithSerial,
    RestoreStopped,
    Restored,
    OutputFailed,
    StandardOutput,
    StandardError,
    ReasonNoPermission,
    ReasonReadOnlyMedium,
    ReasonWriteProtected,
    ReasonBusy,
    ReasonOpenElsewhere,
    ReasonFolderNotEmpty,
    ReasonInputOutput,
    ReasonNoSpace,
    ReasonStreamClosed,
    ReasonLinkNotFolder,
    ReasonChangeNotTaken,
    ReasonErrorCode,
    // The progress line and the drive list.
    ProgressExamined,
    ProgressFolder,
    Removable,
    Fixed,
    // The window's report lines, in the order the window writes them.
    ReportStarted,
    ReportFoldersRestored,
    ReportFilesRestored,
    ReportVirusesRemoved,
    ReportJunkRemoved,
    ReportNoAttributes,
    ReportClean,
    ReportRestored,
    ReportNoMedia,
    ReportNoDrive,
    ReportStopped,
    // The help.
    HelpUsage,
    HelpCommands,
    HelpOptions,
    HelpExitCodes,
    HelpOperandDrive,
    HelpOperandFolder,
    HelpOperandOptions,
    HelpList,
    HelpClean,
    HelpWatch,
    HelpRestore,
    HelpRemoveFound,
    HelpRemoveOfficeTemp,
    HelpJson,
    HelpDryRun,
    HelpQuarantine,
    HelpHdd,
    HelpNow,
    HelpHelp,
    HelpVersion,
    HelpSwitchValues,
    HelpSchema,
    HelpExitDone,
    HelpExitNoMedia,
    HelpExitUsage,
    HelpExitLeftBehind,
    HelpExitStopped,
    // The window program's own help.
    WindowHelp,
    Count
};

// The text of `id` in the current language, with its arguments put in.
std::u16string Text(Msg id, std::initializer_list<std::u16string_view> args = {});
std::u16string TextIn(Language language, Msg id,
                      std::initializer_list<std::u16string_view> args = {});

// The window's report (Russian lines, one per line) in the current language: each line that
// the window writes is rendered in English, with its numbers and times as they stand.
std::u16string ReportText(std::u16string_view windowReport);

// A reason the platform gave, in the current language; the system's own words where the
// program has none of its own. Empty for no reason.
std::u16string ReasonText(const FailureReason& reason);
// "standard output: no space left" and the like.
std::u16string WriteFailureText(const WriteFailure& failure);

// Whether a messages locale value ("ru_RU.UTF-8", "C", "") asks for Russian.
bool IsRussianLocale(std::string_view value);

}  // namespace tarvalis
