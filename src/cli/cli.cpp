#include "cli/cli.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "app/main_window.h"
#include "cleaning/clean_drive.h"
#include "cli/dry_run_file_system.h"
#include "cli/headless_window_system.h"
#include "cli/json_writer.h"
#include "cli/manifest.h"
#include "cli/messages.h"
#include "cli/quarantine.h"
#include "cli/restore.h"
#include "core/controls.h"
#include "core/program.h"
#include "drives/drive_list.h"
#include "settings/settings.h"
#include "text/text.h"

namespace tarvalis {

namespace {

constexpr std::u16string_view kProgramName = u"tarvalis-cli";
// Raised with every change of the documents' fields that a reader could trip over.
constexpr int kSchemaVersion = 1;

// Ctrl+C reaches the clean under way, whichever it is, and ends the program.
class StopSwitch {
  public:
    void Request() {
        std::lock_guard guard(mutex_);
        requested_ = true;
        if (program_) program_->stopRequested.store(true);
        wake_.notify_all();
    }
    bool Requested() {
        std::lock_guard guard(mutex_);
        return requested_;
    }
    void Attach(Program* program) {
        std::lock_guard guard(mutex_);
        program_ = program;
        if (program_ && requested_) program_->stopRequested.store(true);
    }
    // Waits until `done` or the time-out.
    template <class Done>
    void WaitFor(int ms, Done done) {
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, std::chrono::milliseconds(ms), done);
    }
    void Notify() {
        std::lock_guard guard(mutex_);
        wake_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool requested_ = false;
    Program* program_ = nullptr;
};

enum class Ending { Done, NoMedia, Stopped };

struct ActionRecord {
    std::u16string path;  // relative to the drive's root
    CleanRule rule;
    int fixedIndex;
    CleanAction action;
    bool succeeded;
    std::u16string reason;  // why it was not done, when the program knows
};

std::u16string RuleName(const ActionRecord& a) {
    switch (a.rule) {
        case CleanRule::FixedRemoval:
            return u"fixed removal " + FormatDecimal(a.fixedIndex);
        case CleanRule::Decoy:
            return u"decoy";
        case CleanRule::OfficeTemporary:
            return u"Office temporary file";
        case CleanRule::FoundFolder:
            return u"FOUND folder";
        case CleanRule::Restore:
            return u"restore";
        case CleanRule::InfectedExecutable:
            return u"infected executable";
        case CleanRule::LaunchedByShortcut:
            return u"launched by a shortcut";
        case CleanRule::LaunchedByAutorun:
            return u"launched by autorun.inf";
        case CleanRule::CopyOfDecoy:
            return u"copy of a decoy";
        case CleanRule::ShortcutBelowRoot:
            return u"shortcut below the root";
        case CleanRule::HolderFolder:
            return u"holder folder";
    }
    return {};
}

std::u16string_view ActionName(CleanAction action) {
    switch (action) {
        case CleanAction::Deleted:
            return u"deleted";
        case CleanAction::FolderRemoved:
            return u"folder removed";
        case CleanAction::AttributesReset:
            return u"attributes reset";
        case CleanAction::HiddenFound:
            return u"hidden attribute found";
        case CleanAction::MovedToRoot:
            return u"moved to the root";
    }
    return {};
}

std::u16string SerialText(std::uint32_t serial) {
    return FormatHex(serial >> 16, 4, HexCase::Upper) + u"-" +
           FormatHex(serial & 0xFFFF, 4, HexCase::Upper);
}

std::u16string Pad(int value, int width) {
    std::u16string text = FormatDecimal(value);
    while (static_cast<int>(text.size()) < width) text.insert(text.begin(), u'0');
    return text;
}

// The moment as ISO 8601 in UTC.
std::u16string IsoTime(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const auto day = floor<days>(when);
    const year_month_day date{day};
    const hh_mm_ss time{floor<seconds>(when - day)};
    return Pad(static_cast<int>(date.year()), 4) + u"-" +
           Pad(static_cast<int>(static_cast<unsigned>(date.month())), 2) + u"-" +
           Pad(static_cast<int>(static_cast<unsigned>(date.day())), 2) + u"T" +
           Pad(static_cast<int>(time.hours().count()), 2) + u":" +
           Pad(static_cast<int>(time.minutes().count()), 2) + u":" +
           Pad(static_cast<int>(time.seconds().count()), 2) + u"Z";
}

// Joins pieces by appending; GCC 12 warns falsely of overlap on "literal" + string.
std::u16string Join(std::initializer_list<std::u16string_view> pieces) {
    std::u16string text;
    for (auto piece : pieces) text.append(piece);
    return text;
}

std::u16string RelativePath(std::u16string_view drive, std::u16string_view path) {
    std::u16string_view rest = path.substr(std::min(path.size(), drive.size()));
    while (!rest.empty() && rest.front() == u'\\') rest.remove_prefix(1);
    return std::u16string(rest);
}

// A drive-relative path of the cleaner's ("Фото\\2024") with the system's own separator; the
// cleaner takes no name with a backslash on Linux, so every one is a separator.
std::u16string WithSeparator(std::u16string path, char16_t separator) {
    if (separator != u'\\') std::replace(path.begin(), path.end(), u'\\', separator);
    return path;
}

// A path of the cleaner's ("E:\\doc\\x") as the user knows it: on Linux under the drive's
// mount point, with "/".
std::u16string UserPath(std::u16string_view drive, std::u16string_view path, char16_t separator,
                        std::u16string_view root) {
    if (separator == u'\\' || root.empty()) return std::u16string(path);
    std::u16string text(root);
    const std::u16string rest = WithSeparator(RelativePath(drive, path), separator);
    if (!rest.empty() && (text.empty() || text.back() != separator)) text += separator;
    return text + rest;
}

class Runner {
  public:
    Runner(const CommandLine& line, CliPlatform& cli) : line_(line), cli_(cli) {}

    int Run();

  private:
    int RunCommand();
    int List();
    int Clean(std::u16string_view drive);
    int Watch();
    int Restore();
    int CleanOne(const std::u16string& drive, bool* outputClosed);
    bool Out(std::u16string_view text);
    std::optional<std::u16string> LeftBehind(const CleanRecord& r, FileSystem& files,
                                             std::u16string& reason, std::u16string_view userPath);
    void Progress(CountingFileSystem& counting, std::u16string_view drive,
                  std::u16string_view root);
    void EndProgress();
    Settings CleanSettings();

    const CommandLine& line_;
    CliPlatform& cli_;
    StopSwitch stop_;
    bool progressShown_ = false;
    bool outClosed_ = false;
};

bool Runner::Out(std::u16string_view text) {
    if (outClosed_) return false;
    if (!cli_.console.WriteOut(text)) outClosed_ = true;
    return !outClosed_;
}

Settings Runner::CleanSettings() {
    Settings settings;
    LoadSettings(cli_.registry, settings);
    settings.ShowHDD = line_.hdd ? 1 : 0;
    if (line_.removeFound) settings.RemoveFoundFolders = *line_.removeFound;
    if (line_.removeOfficeTemp) settings.RemoveTemporaryOfficeFiles = *line_.removeOfficeTemp;
    return settings;
}

// The line is redrawn over itself with a carriage return and padded with spaces rather than
// cleared with an escape sequence, which older Windows consoles print as it stands.
constexpr std::size_t kProgressWidth = 79;

void Runner::Progress(CountingFileSystem& counting, std::u16string_view drive,
                      std::u16string_view root) {
    std::u16string text = Text(Msg::ProgressExamined,
                               {FormatDecimal(static_cast<std::int64_t>(counting.Examined()))});
    std::u16string folder = counting.CurrentFolder();
    if (folder.size() > 3 && folder.back() == u'\\') folder.pop_back();
    if (!folder.empty()) folder = UserPath(drive, folder, cli_.console.PathSeparator(), root);
    folder = EscapeForTerminal(folder);
    const std::size_t room = kProgressWidth - std::min(kProgressWidth, text.size() + 8);
    if (room < 2)
        folder.clear();
    else if (folder.size() > room)
        folder = Join({u"…", folder.substr(folder.size() - room + 1)});
    if (!folder.empty()) text += Text(Msg::ProgressFolder, {folder});
    if (text.size() < kProgressWidth) text.append(kProgressWidth - text.size(), u' ');
    cli_.console.WriteError(Join({u"\r", text}));
    progressShown_ = true;
}

void Runner::EndProgress() {
    if (progressShown_)
        cli_.console.WriteError(Join({u"\r", std::u16string(kProgressWidth, u' '), u"\r"}));
    progressShown_ = false;
}

// An output that could not be written (a full disk, a closed stream) is no success, whatever
// the command did; a reader gone from the pipe ends it quietly with the command's own code.
int Runner::Run() {
    cli_.console.OnStopRequest([this] { stop_.Request(); });
    const int code = RunCommand();
    const auto failure = cli_.console.OutputFailure();
    if (!failure) return code;
    ReportError(cli_.console, Text(Msg::OutputFailed, {WriteFailureText(*failure)}));
    return code == kExitStopped || code == kExitUsage ? code : kExitOutputFailed;
}

int Runner::RunCommand() {
    switch (line_.command) {
        case Command::Help:
            Out(UsageText());
            return kExitDone;
        case Command::Version:
            Out(VersionText());
            return kExitDone;
        case Command::List:
            return List();
        case Command::Clean:
            return Clean(line_.drive);
        case Command::Watch:
            return Watch();
        case Command::Restore:
            return Restore();
    }
    return kExitUsage;
}

int Runner::List() {
    HeadlessWindowSystem windows;
    Platform platform{windows, cli_.volumes, cli_.files, cli_.registry, cli_.system};
    Program program(platform);
    program.settings.ShowHDD = line_.hdd ? 1 : 0;
    windows.CreateControl(ControlSpecOf(DriveList));
    DeviceChangeHandler(program, {WindowId::Main, kWmDeviceChange, kDbtDeviceArrival, 0});
    JsonWriter json;
    if (line_.json) {
        json.BeginObject();
        json.Key(u"schemaVersion");
        json.Number(kSchemaVersion);
        json.Key(u"drives");
        json.BeginArray();
    }
    for (int i = 0; i < windows.ListCount(DriveList); ++i) {
        const std::u16string entry = windows.ListItem(DriveList, i);
        const std::u16string drive = entry.substr(entry.size() - 2);
        const int type = DriveTypeOf(cli_.volumes, drive);
        auto info = cli_.volumes.GetVolumeInformation(drive + u"\\");
        const DriveDetails details = cli_.console.Describe(drive);
        if (line_.json) {
            json.BeginObject();
            json.Key(u"entry");
            json.String(entry);
            json.Key(u"drive");
            json.String(drive);
            json.Key(u"type");
            json.String(type == kDriveFixed ? u"fixed" : u"removable");
            json.Key(u"label");
            json.String(info ? info->label : u"");
            json.Key(u"serial");
            json.String(info ? SerialText(info->serial) : u"");
            json.Key(u"root");
            json.String(details.root);
            json.Key(u"fileSystem");
            json.String(details.fileSystem);
            json.EndObject();
            continue;
        }
        // A label or a mount point with a tab or a line end would break the rows.
        std::u16string row = EscapeForTerminal(entry);
        row += u'\t';
        row += Text(type == kDriveFixed ? Msg::Fixed : Msg::Removable);
        row += u'\t';
        row += info ? EscapeForTerminal(info->label) : u"";
        row += u'\t';
        row += info ? SerialText(info->serial) : u"";
        row += u'\t';
        row += EscapeForTerminal(details.root);
        row += u'\t';
        row += details.fileSystem;
        row += u'\n';
        if (!Out(row)) break;
    }
    if (line_.json) {
        json.EndArray();
        json.EndObject();
        Out(json.text() + u"\n");
    }
    return kExitDone;
}

int Runner::Clean(std::u16string_view given) {
    auto drive = DriveLetterOf(given);
    if (!drive) {
        ReportError(cli_.console, Text(Msg::NotADrive, {given}));
        return kExitUsage;
    }
    const int type = DriveTypeOf(cli_.volumes, *drive);
    if (type != kDriveRemovable && type != kDriveFixed) {
        ReportError(cli_.console, Text(Msg::NoSuchDrive, {*drive}));
        return kExitUsage;
    }
    if (type == kDriveFixed && !line_.hdd) {
        ReportError(cli_.console, Text(Msg::FixedDiskNeedsHdd, {*drive}));
        return kExitUsage;
    }
    bool closed = false;
    return CleanOne(*drive, &closed);
}

int Runner::CleanOne(const std::u16string& drive, bool* outputClosed) {
    const auto started = std::chrono::system_clock::now();
    auto info = cli_.volumes.GetVolumeInformation(drive + u"\\");
    const bool noMedia = !info || info->serial == 0;

    std::unique_ptr<DryRunFileSystem> dryRun;
    std::unique_ptr<QuarantineFileSystem> quarantine;
    FileSystem* files = &cli_.files;
    if (line_.dryRun) {
        dryRun = std::make_unique<DryRunFileSystem>(*files);
        files = dryRun.get();
    }
    if (!line_.quarantine.empty() && !noMedia) {
        // Copies kept on the drive itself would go with the drive, or be swept as its content.
        if (cli_.host.IsOnDrive(line_.quarantine, drive)) {
            ReportError(cli_.console, Text(Msg::QuarantineOnDrive, {line_.quarantine, drive}));
            return kExitUsage;
        }
        // One folder per clean, so that the same names from several drives never meet.
        std::u16string run = IsoTime(started);
        std::erase(run, u'-');
        std::erase(run, u':');
        run += u'-';
        run += SerialText(info->serial);
        quarantine = std::make_unique<QuarantineFileSystem>(
            *files, cli_.host, drive, cli_.host.Join(line_.quarantine, run), IsoTime(started),
            [this] { return stop_.Requested(); });
        if (!quarantine->Begin(info->label, SerialText(info->serial))) {
            ReportError(cli_.console, Text(Msg::QuarantineNotWritable, {line_.quarantine}));
            return kExitUsage;
        }
        files = quarantine.get();
    }
    CountingFileSystem counting(*files);

    HeadlessWindowSystem windows;
    Platform platform{windows, cli_.volumes, counting, cli_.registry, cli_.system};
    Program program(platform);
    program.settings = CleanSettings();
    windows.CreateControl(ControlSpecOf(DriveList));
    windows.CreateControl(ControlSpecOf(CureButton));
    windows.CreateControl(ControlSpecOf(LogView));
    AddDriveEntry(program, drive);
    windows.SetListSelection(DriveList, 0);

    if (noMedia) {
        SetPendingMediaDrive(program, drive);
    } else if (!cli_.files.OpenListing(drive + u"\\", false)) {
        ReportError(cli_.console, Text(Msg::CannotReadDrive, {drive}));
        return kExitNoMedia;
    }

    // Where the user knows the drive's entries: on Linux under its mount point.
    const char16_t separator = cli_.console.PathSeparator();
    const std::u16string root = separator == u'\\' ? u"" : cli_.console.Describe(drive).root;
    std::vector<ActionRecord> actions;
    std::vector<std::u16string> leftBehind;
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
        if (auto line = LeftBehind(r, counting, reason, UserPath(drive, r.path, separator, root)))
            leftBehind.push_back(std::move(*line));
        actions.push_back(
            {RelativePath(drive, r.path), r.rule, r.fixedIndex, r.action, r.succeeded, reason});
    };

    const bool showProgress = cli_.console.ErrorIsTerminal();
    std::atomic<bool> ended{false};
    stop_.Attach(&program);
    std::thread worker([&] {
        CleanDrive(program);
        ended.store(true);
        stop_.Notify();
    });
    while (!ended.load()) {
        stop_.WaitFor(100, [&] { return ended.load(); });
        if (showProgress && !ended.load()) Progress(counting, drive, root);
    }
    worker.join();
    stop_.Attach(nullptr);
    EndProgress();
    // After the progress line is gone, so that none of them lands inside it.
    for (const auto& line : leftBehind) ReportError(cli_.console, line);
    if (quarantine && !quarantine->End())
        ReportError(cli_.console, u"опись карантина не удалось сохранить на диске");

    Ending ending = Ending::Done;
    if (noMedia) {
        ending = Ending::NoMedia;
    } else if (GetUiState(program) != ui::Scanned) {
        ending = Ending::Stopped;
        StopCompletion(program);
    }

    if (!line_.json) {
        std::u16string report = ReportText(windows.GetText(LogView));
        report += u'\n';
        *outputClosed = !Out(report);
    } else {
        JsonWriter json;
        json.BeginObject();
        json.Key(u"schemaVersion");
        json.Number(kSchemaVersion);
        json.Key(u"drive");
        json.String(drive);
        json.Key(u"label");
        json.String(info ? info->label : u"");
        json.Key(u"serial");
        json.String(info ? SerialText(info->serial) : u"");
        json.Key(u"fileSystem");
        json.String(cli_.console.Describe(drive).fileSystem);
        json.Key(u"started");
        json.String(IsoTime(started));
        json.Key(u"dryRun");
        json.Bool(line_.dryRun);
        json.Key(u"ended");
        json.String(ending == Ending::Done      ? u"done"
                    : ending == Ending::NoMedia ? u"no media"
                                                : u"stopped");
        const CleanCounters& c = program.counters;
        json.Key(u"counters");
        json.BeginObject();
        json.Key(u"foldersRestored");
        json.Number(c.foldersRestored);
        json.Key(u"filesRestored");
        json.Number(c.filesRestored);
        json.Key(u"virusesRemoved");
        json.Number(c.virusesRemoved);
        json.Key(u"junkRemoved");
        json.Number(c.junkRemoved);
        json.EndObject();
        json.Key(u"actions");
        json.BeginArray();
        for (const ActionRecord& a : actions) {
            json.BeginObject();
            json.Key(u"path");
            const bool text = json.String(WithSeparator(a.path, separator));
            if (!text) {
                // Bytes that are not UTF-8 stand as lone surrogates U+DC00 + byte.
                json.Key(u"pathIsText");
                json.Bool(false);
            }
            json.Key(u"rule");
            json.String(RuleName(a));
            json.Key(u"done");
            json.String(ActionName(a.action));
            json.Key(u"succeeded");
            json.Bool(a.succeeded);
            json.Key(u"carriedOut");
            json.Bool(a.succeeded && !line_.dryRun && a.action != CleanAction::HiddenFound);
            if (!a.reason.empty()) {
                json.Key(u"reason");
                json.String(a.reason);
            }
            json.Key(u"cleanerPath");
            json.String(a.path);
            json.EndObject();
        }
        json.EndArray();
        json.EndObject();
        *outputClosed = !Out(json.text() + u"\n");
    }
    switch (ending) {
        case Ending::Done:
            return leftBehind.empty() ? kExitDone : kExitLeftBehind;
        case Ending::NoMedia:
            return kExitNoMedia;
        case Ending::Stopped:
            return kExitStopped;
    }
    return kExitDone;
}

// The line for a failed action whose object is still there as it was: a file or folder not
// removed, an entry still hidden, system or read-only, or one of the owner's entries still in a
// worm's holder folder. What is gone by now, or can no longer be read, was left behind by
// nobody; a hidden entry found is no change at all. reason: the quarantine's, if any; the
// reason a move did not take place is put there.
std::optional<std::u16string> Runner::LeftBehind(const CleanRecord& r, FileSystem& files,
                                                 std::u16string& reason,
                                                 std::u16string_view userPath) {
    if (r.succeeded || r.action == CleanAction::HiddenFound) return std::nullopt;
    // Read before anything else touches the drive on this thread.
    const std::u16string system = ReasonText(files.LastError());
    const auto attributes = files.GetAttributes(r.path);
    if (!attributes) return std::nullopt;
    if (r.action == CleanAction::AttributesReset &&
        (*attributes & (kAttrReadOnly | kAttrHidden | kAttrSystem)) == 0)
        return std::nullopt;
    std::u16string line(userPath);
    line += u' ';
    if (r.action == CleanAction::MovedToRoot) {
        // Kept in the holder rather than put over the root's entry of its name: the owner's
        // file is safe there, but not where the owner looks for it, so the run says so.
        const std::size_t cut = r.path.rfind(u'\\');
        const bool taken = r.path.size() > 2 && cut != std::u16string_view::npos &&
                           files.GetAttributes(std::u16string(r.path.substr(0, 2)) + u"\\" +
                                               std::u16string(r.path.substr(cut + 1)));
        reason = Text(taken ? Msg::NotMovedNameTaken : Msg::NotMoved);
        if (!taken && !system.empty()) reason += u": " + system;
        return line + reason;
    }
    if (!reason.empty()) return line + reason;
    line += Text(r.action == CleanAction::Deleted         ? Msg::NotDeleted
                 : r.action == CleanAction::FolderRemoved ? Msg::FolderNotRemoved
                                                          : Msg::AttributesNotReset);
    if (!system.empty()) line += u": " + system;
    return line;
}

int Runner::Restore() {
    // The quarantine folder of one clean, or a folder that holds several.
    std::vector<std::u16string> runs;
    if (!ManifestSerial(cli_.host, line_.quarantine).empty()) {
        runs.push_back(line_.quarantine);
    } else {
        for (const auto& name : cli_.host.ListFolders(line_.quarantine)) {
            std::u16string run = cli_.host.Join(line_.quarantine, name);
            if (!ManifestSerial(cli_.host, run).empty()) runs.push_back(run);
        }
    }
    if (runs.empty()) {
        ReportError(cli_.console, Text(Msg::NoManifest, {line_.quarantine}));
        return kExitUsage;
    }

    std::u16string drive;
    if (!line_.drive.empty()) {
        auto letter = DriveLetterOf(line_.drive);
        if (!letter || DriveTypeOf(cli_.volumes, *letter) == kDriveNoRootDir ||
            DriveTypeOf(cli_.volumes, *letter) == 0) {
            ReportError(cli_.console, Text(Msg::NoSuchDriveNamed, {line_.drive}));
            return kExitUsage;
        }
        drive = *letter;
    }
    int failures = 0, restoredFiles = 0, restoredFolders = 0;
    for (const auto& run : runs) {
        std::u16string target = drive;
        if (target.empty()) {
            // The drive the items came from, by its serial.
            const std::u16string serial = ManifestSerial(cli_.host, run);
            for (char16_t letter = u'A'; letter <= u'Z' && target.empty(); ++letter) {
                const std::u16string candidate{letter, u':'};
                auto info = cli_.volumes.GetVolumeInformation(candidate + u"\\");
                if (info && info->serial != 0 && SerialText(info->serial) == serial)
                    target = candidate;
            }
            if (target.empty()) {
                ReportError(cli_.console, Text(Msg::NoDriveWithSerial, {serial}));
                return kExitUsage;
            }
        }
        if (!cli_.files.OpenListing(target + u"\\", false)) {
            ReportError(cli_.console, Text(Msg::CannotReadDrive, {target}));
            return kExitNoMedia;
        }
        RestoreResult result = RestoreQuarantine(cli_.host, cli_.files, run, target,
                                                 [this] { return stop_.Requested(); });
        for (const auto& error : result.errors) ReportError(cli_.console, error);
        failures += static_cast<int>(result.errors.size());
        restoredFiles += result.files;
        restoredFolders += result.folders;
        if (result.stopped) {
            ReportError(cli_.console, Text(Msg::RestoreStopped));
            Out(Text(Msg::Restored,
                     {FormatDecimal(restoredFiles), FormatDecimal(restoredFolders)}) +
                u"\n");
            return kExitStopped;
        }
    }
    Out(Text(Msg::Restored, {FormatDecimal(restoredFiles), FormatDecimal(restoredFolders)}) +
        u"\n");
    return failures == 0 ? kExitDone : kExitNoMedia;
}

int Runner::Watch() {
    HeadlessWindowSystem windows;
    Platform platform{windows, cli_.volumes, cli_.files, cli_.registry, cli_.system};
    Program program(platform);
    program.settings.ShowHDD = line_.hdd ? 1 : 0;
    windows.CreateControl(ControlSpecOf(DriveList));
    windows.SetMessageHook(
        [&program](const WindowMessage& message) { DeviceChangeHandler(program, message); });
    DeviceChangeHandler(program, {WindowId::Main, kWmDeviceChange, kDbtDeviceArrival, 0});

    auto entries = [&windows] {
        std::vector<std::u16string> items;
        for (int i = 0; i < windows.ListCount(DriveList); ++i)
            items.push_back(windows.ListItem(DriveList, i));
        return items;
    };
    std::set<std::u16string> cleaned;
    if (!line_.now)
        for (const auto& entry : entries()) cleaned.insert(entry);

    int result = kExitDone;
    while (!stop_.Requested()) {
        const auto current = entries();
        // A drive taken out and put back is a new arrival.
        for (auto it = cleaned.begin(); it != cleaned.end();) {
            if (std::find(current.begin(), current.end(), *it) == current.end())
                it = cleaned.erase(it);
            else
                ++it;
        }
        for (const auto& entry : current) {
            if (stop_.Requested() || cleaned.count(entry)) continue;
            cleaned.insert(entry);
            bool closed = false;
            const int code = CleanOne(entry.substr(entry.size() - 2), &closed);
            if (code == kExitStopped) result = kExitStopped;
            if (code == kExitLeftBehind && result == kExitDone) result = kExitLeftBehind;
            if (closed) return result;
        }
        for (const WindowMessage& message : cli_.console.WaitDeviceChange(200))
            windows.Deliver(message);
        if (!GetPendingMediaDrive(program).empty()) PollPendingMedia(program);
    }
    return result;
}

}  // namespace

void ReportError(Console& console, std::u16string_view text) {
    // Names from a drive or a manifest may hold anything; the line stays one line.
    console.WriteError(std::u16string(kProgramName) + u": " + EscapeForTerminal(text) + u"\n");
}

std::u16string ProgramVersionText(std::u16string_view program) {
    return std::u16string(program) + u" " +
           std::u16string(VersionCode.substr(0, VersionCode.size() - 2)) + u"." +
           std::u16string(VersionCode.substr(VersionCode.size() - 2)) + u"\n";
}

std::u16string VersionText() {
    return ProgramVersionText(kProgramName);
}

std::optional<std::u16string> WindowProgramAnswer(std::u16string_view program,
                                                  const std::vector<std::u16string>& args) {
    for (const auto& arg : args) {
        if (arg == u"--") break;
        if (arg == u"--help" || arg == u"-h") return Text(Msg::WindowHelp, {program});
        if (arg == u"--version" || arg == u"-V") return ProgramVersionText(program);
    }
    return std::nullopt;
}

int RunCommandLine(const CommandLine& line, CliPlatform& cli) {
    Runner runner(line, cli);
    return runner.Run();
}

}  // namespace tarvalis
