#include "cli/clean_one.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "app/main_window.h"
#include "cleaning/clean_drive.h"
#include "cli/dry_run_file_system.h"
#include "cli/formatting.h"
#include "cli/headless_program.h"
#include "cli/messages.h"
#include "cli/progress_line.h"
#include "cli/quarantine.h"
#include "cli/report.h"
#include "core/controls.h"
#include "drives/drive_list.h"
#include "settings/settings.h"

namespace tarvalis {

namespace {

Settings CleanSettings(const CommandLine& line, CliPlatform& cli) {
    Settings settings;
    LoadSettings(cli.registry, settings);
    settings.ShowHDD = line.hdd ? 1 : 0;
    if (line.removeFound) settings.RemoveFoundFolders = *line.removeFound;
    if (line.removeOfficeTemp) settings.RemoveTemporaryOfficeFiles = *line.removeOfficeTemp;
    return settings;
}

// The item for a failed action whose object is still there as it was: a file or folder not
// removed, an entry still hidden, system or read-only, or one of the owner's entries still in a
// worm's holder folder. What is gone by now, or can no longer be read, was left behind by
// nobody; a hidden entry found is no change at all. reason: the quarantine's, if any; the
// reason a move did not take place is put there.
std::optional<LeftBehindItem> LeftBehind(const CleanRecord& r, FileSystem& files,
                                         std::u16string& reason, std::u16string_view userPath) {
    if (r.succeeded || r.action == CleanAction::HiddenFound) return std::nullopt;
    // Read before anything else touches the drive on this thread.
    const std::u16string system = ReasonText(files.LastError());
    const auto attributes = files.GetAttributes(r.path);
    if (!attributes) return std::nullopt;
    if (r.action == CleanAction::AttributesReset &&
        (*attributes & (kAttrReadOnly | kAttrHidden | kAttrSystem)) == 0)
        return std::nullopt;
    LeftBehindItem item{std::u16string(userPath), {}};
    if (r.action == CleanAction::MovedToRoot) {
        // Kept in the holder rather than put over the root's entry of its name: the owner's
        // file is safe there, but not where the owner looks for it, so the run says so.
        const std::size_t cut = r.path.rfind(u'\\');
        const bool taken = r.path.size() > 2 && cut != std::u16string_view::npos &&
                           files.GetAttributes(std::u16string(r.path.substr(0, 2)) + u"\\" +
                                               std::u16string(r.path.substr(cut + 1)));
        reason = Text(taken ? Msg::NotMovedNameTaken : Msg::NotMoved);
        if (!taken && !system.empty()) reason += u": " + system;
        item.why = reason;
        return item;
    }
    if (!reason.empty()) {
        item.why = reason;
        return item;
    }
    item.why = Text(r.action == CleanAction::Deleted         ? Msg::NotDeleted
                    : r.action == CleanAction::FolderRemoved ? Msg::FolderNotRemoved
                                                             : Msg::AttributesNotReset);
    if (!system.empty()) item.why += u": " + system;
    return item;
}

// The clean on a worker thread while this one redraws the progress line.
void CleanWithProgress(Program& program, CountingFileSystem& counting, Console& console,
                       std::u16string_view drive, std::u16string_view root) {
    ProgressLine progress(console);
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::thread worker([&] {
        CleanDrive(program);
        std::lock_guard guard(mutex);
        done = true;
        ended.notify_all();
    });
    for (std::unique_lock lock(mutex);
         !ended.wait_for(lock, std::chrono::milliseconds(100), [&] { return done; });) {
        lock.unlock();
        progress.Show(counting, drive, root);
        lock.lock();
    }
    worker.join();
    progress.End();
}

}  // namespace

int CleanOne(const CommandLine& line, CliPlatform& cli, StopRequest& stop, StandardOutput& out,
             const std::u16string& drive) {
    CleanReport report;
    report.drive = drive;
    report.started = std::chrono::system_clock::now();
    report.volume = cli.volumes.GetVolumeInformation(drive + u"\\");
    report.dryRun = line.dryRun;
    const bool noMedia = !report.volume || report.volume->serial == 0;

    // The wrappers, each over the one below: the drive's file system, the dry run or the
    // quarantine, and the counting that the progress line reads.
    std::unique_ptr<DryRunFileSystem> dryRun;
    std::unique_ptr<QuarantineFileSystem> quarantine;
    FileSystem* files = &cli.files;
    if (line.dryRun) {
        dryRun = std::make_unique<DryRunFileSystem>(*files);
        files = dryRun.get();
    }
    if (!line.quarantine.empty() && !noMedia) {
        // Copies kept on the drive itself would go with the drive, or be swept as its content.
        if (cli.host.IsOnDrive(line.quarantine, drive)) {
            ReportError(cli.console, Text(Msg::QuarantineOnDrive, {line.quarantine, drive}));
            return kExitUsage;
        }
        // One folder per clean, so that the same names from several drives never meet.
        const std::u16string serial = SerialText(report.volume->serial);
        std::u16string run = IsoTime(report.started);
        std::erase(run, u'-');
        std::erase(run, u':');
        run += u'-';
        run += serial;
        quarantine = std::make_unique<QuarantineFileSystem>(
            *files, cli.host, drive, cli.host.Join(line.quarantine, run), IsoTime(report.started),
            [&stop] { return stop.Requested(); });
        if (!quarantine->Begin(report.volume->label, serial)) {
            ReportError(cli.console, Text(Msg::QuarantineNotWritable, {line.quarantine}));
            return kExitUsage;
        }
        files = quarantine.get();
        report.quarantined = true;
    }
    CountingFileSystem counting(*files);

    HeadlessProgram headless(cli, counting, CleanSettings(line, cli));
    HeadlessWindowSystem& windows = headless.windows;
    Program& program = headless.program;
    windows.CreateControl(ControlSpecOf(CureButton));
    windows.CreateControl(ControlSpecOf(LogView));
    AddDriveEntry(program, drive);
    windows.SetListSelection(DriveList, 0);

    if (noMedia) {
        SetPendingMediaDrive(program, drive);
    } else if (!cli.files.OpenListing(drive + u"\\", false)) {
        ReportError(cli.console, Text(Msg::CannotReadDrive, {drive}));
        return kExitNoMedia;
    }

    // Where the user knows the drive's entries: on Linux under its mount point.
    report.separator = cli.console.PathSeparator();
    const char16_t separator = report.separator;
    const std::u16string root = separator == u'\\' ? u"" : cli.console.Describe(drive).root;
    program.cleanObserver = [&](const CleanRecord& r) {
        // The fixed names are tried on every drive; only those that were there are actions, and
        // a folder where the name is a file's (the owner's autorun.inf folder) is none.
        if (r.rule == CleanRule::FixedRemoval && !r.succeeded) {
            auto attributes = counting.GetAttributes(r.path);
            if (!attributes || (r.action == CleanAction::Deleted && (*attributes & kAttrDirectory)))
                return;
        }
        std::u16string reason;
        if (!r.succeeded && quarantine && r.action != CleanAction::MovedToRoot)
            reason = quarantine->ReasonFor(r.path);
        if (auto item = LeftBehind(r, counting, reason, UserPath(drive, r.path, separator, root)))
            report.leftBehind.push_back(std::move(*item));
        report.actions.push_back(
            {RelativePath(drive, r.path), r.rule, r.fixedIndex, r.action, r.succeeded, reason});
    };

    stop.Attach(&program.stopRequested);
    if (cli.console.ErrorIsTerminal()) {
        CleanWithProgress(program, counting, cli.console, drive, root);
    } else {
        // Nobody to see a progress line: the clean runs on this thread, the only one, which
        // spares each of its file calls the cost of a descriptor table shared between threads.
        CleanDrive(program);
    }
    stop.Attach(nullptr);
    if (quarantine) report.manifestSaved = quarantine->End();
    // After the progress line is gone, so that none of them lands inside it.
    for (const auto& text : CleanErrorLines(report)) ReportError(cli.console, text);

    if (noMedia) {
        report.ending = CleanEnding::NoMedia;
    } else if (GetUiState(program) != ui::Scanned) {
        report.ending = CleanEnding::Stopped;
        StopCompletion(program);
    }
    report.counters = program.counters;
    report.windowReport = windows.GetText(LogView);
    // Asked only for the document that shows it.
    if (line.json) report.fileSystem = cli.console.Describe(drive).fileSystem;
    out.Write(line.json ? CleanReportJson(report) : CleanReportText(report));
    return CleanExitCode(report);
}

}  // namespace tarvalis
