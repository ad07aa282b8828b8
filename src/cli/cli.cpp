#include "cli/cli.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "cli/clean_one.h"
#include "cli/formatting.h"
#include "cli/headless_program.h"
#include "cli/manifest.h"
#include "cli/messages.h"
#include "cli/report.h"
#include "cli/restore.h"
#include "cli/standard_output.h"
#include "core/program.h"
#include "drives/drive_list.h"
#include "text/text.h"

namespace tarvalis {

namespace {

constexpr std::u16string_view kProgramName = u"tarvalis-cli";

// One run of the program: the command of the line, with the stop request and standard output
// that all its cleans share.
class Runner {
  public:
    Runner(const CommandLine& line, CliPlatform& cli) : line_(line), cli_(cli), out_(cli.console) {}

    int Run();

  private:
    int RunCommand();
    int List();
    int Clean(std::u16string_view drive);
    int Watch();
    int Restore();

    const CommandLine& line_;
    CliPlatform& cli_;
    StopRequest stop_;
    StandardOutput out_;
};

// An output that could not be written (a full disk, a closed stream) is no success, whatever
// the command did; a reader gone from the pipe ends it quietly with the command's own code.
int Runner::Run() {
    cli_.console.OnStopRequest(&stop_);
    const int code = RunCommand();
    cli_.console.OnStopRequest(nullptr);
    const auto failure = cli_.console.OutputFailure();
    if (!failure) return code;
    ReportError(cli_.console, Text(Msg::OutputFailed, {WriteFailureText(*failure)}));
    return code == kExitStopped || code == kExitUsage ? code : kExitOutputFailed;
}

int Runner::RunCommand() {
    switch (line_.command) {
        case Command::Help:
            out_.Write(UsageText());
            return kExitDone;
        case Command::Version:
            out_.Write(VersionText());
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
    HeadlessProgram headless(cli_, cli_.files, ListingSettings(line_.hdd));
    headless.ListDrives();
    std::vector<DriveRow> rows;
    for (const std::u16string& entry : headless.Entries()) {
        DriveRow row;
        row.entry = entry;
        row.drive = entry.substr(entry.size() - 2);
        row.fixed = DriveTypeOf(cli_.volumes, row.drive) == kDriveFixed;
        row.volume = cli_.volumes.GetVolumeInformation(row.drive + u"\\");
        row.details = cli_.console.Describe(row.drive);
        if (line_.json)
            rows.push_back(std::move(row));
        else if (!out_.Write(DriveRowText(row)))
            break;
    }
    if (line_.json) out_.Write(DriveListJson(rows));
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
    return CleanOne(line_, cli_, stop_, out_, *drive);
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
            out_.Write(Text(Msg::Restored,
                            {FormatDecimal(restoredFiles), FormatDecimal(restoredFolders)}) +
                       u"\n");
            return kExitStopped;
        }
    }
    out_.Write(Text(Msg::Restored, {FormatDecimal(restoredFiles), FormatDecimal(restoredFolders)}) +
               u"\n");
    return failures == 0 ? kExitDone : kExitNoMedia;
}

int Runner::Watch() {
    HeadlessProgram headless(cli_, cli_.files, ListingSettings(line_.hdd));
    Program& program = headless.program;
    headless.windows.SetMessageHook(
        [&program](const WindowMessage& message) { DeviceChangeHandler(program, message); });
    headless.ListDrives();

    std::set<std::u16string> cleaned;
    if (!line_.now)
        for (const auto& entry : headless.Entries()) cleaned.insert(entry);

    int result = kExitDone;
    while (!stop_.Requested()) {
        const auto current = headless.Entries();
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
            const int code = CleanOne(line_, cli_, stop_, out_, entry.substr(entry.size() - 2));
            if (code == kExitStopped) result = kExitStopped;
            if (code == kExitLeftBehind && result == kExitDone) result = kExitLeftBehind;
            if (out_.Closed()) return result;
        }
        for (const WindowMessage& message : cli_.console.WaitDeviceChange(200))
            headless.windows.Deliver(message);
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
