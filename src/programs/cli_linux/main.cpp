// tarvalis-cli: the command-line program over the Linux platform layer.
#include <fcntl.h>
#include <signal.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "cli/cli.h"
#include "cli/messages.h"
#include "platform/linux/drive_map.h"
#include "platform/linux/failure_reasons.h"
#include "platform/linux/linux_console.h"
#include "platform/linux/linux_file_system.h"
#include "platform/linux/linux_host_files.h"
#include "platform/linux/linux_system.h"
#include "platform/linux/linux_volumes.h"
#include "platform/linux/registry_file_store.h"
#include "text/text.h"

namespace fs = std::filesystem;

namespace {

// A folder given in place of a drive letter, made absolute as the extra drives are.
fs::path FolderRoot(const std::string& given) {
    std::error_code ec;
    fs::path root = fs::absolute(given, ec).lexically_normal();
    if (root.has_relative_path() && root.filename().empty()) root = root.parent_path();
    return root;
}

// A standard stream the program was started without is held by a descriptor that cannot be
// written, so that no file the program opens takes its number and receives the output, and
// each write to it fails as it should.
void HoldClosedStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            const int held = ::open("/dev/null", O_RDONLY);
            if (held >= 0 && held != fd) {
                ::dup2(held, fd);
                ::close(held);
            }
        }
    }
}

// Why a folder given as a drive must not pass for a stick without --hdd: it is "/", or a fixed
// disk's volume is mounted on it or anywhere below it. Empty when it may.
std::u16string FixedDiskRefusal(const std::string& raw, tarvalis::LinuxVolumes& volumes) {
    std::error_code ec;
    const fs::path real = fs::canonical(raw, ec);
    if (ec) return {};
    const std::u16string given = tarvalis::Utf8ToUtf16(raw);
    const std::optional<fs::path> fixed =
        real == "/" ? std::optional<fs::path>("/") : volumes.FixedVolumeAtOrBelow(real);
    if (!fixed) return {};
    using tarvalis::Msg;
    if (*fixed == real) return tarvalis::Text(Msg::FolderIsFixedDisk, {given});
    return tarvalis::Text(Msg::HoldsFixedDisk, {given, tarvalis::Utf8ToUtf16(fixed->string())});
}

}  // namespace

int main(int argc, char** argv) {
    HoldClosedStandardStreams();
    // A reader gone from the pipe ends the output quietly, as a failed write.
    ::signal(SIGPIPE, SIG_IGN);
    tarvalis::SetLanguage(tarvalis::IsRussianLocale(tarvalis::MessagesLocale())
                              ? tarvalis::Language::Russian
                              : tarvalis::Language::English);

    std::vector<std::u16string> args;
    for (int i = 1; i < argc; ++i) args.push_back(tarvalis::Utf8ToUtf16(argv[i]));
    auto parsed = tarvalis::ParseCommandLine(args);

    // Host paths go through UTF-16 text; a quarantine folder's name that is not UTF-8 would
    // come out as another folder.
    if (parsed.line && !parsed.line->quarantine.empty()) {
        for (int i = 1; i < argc; ++i) {
            const std::string raw = argv[i];
            const std::u16string text = tarvalis::Utf8ToUtf16(raw);
            const bool names = text == parsed.line->quarantine ||
                               text == u"--quarantine=" + parsed.line->quarantine;
            if (names && tarvalis::Utf16ToUtf8(text) != raw) {
                parsed.error = tarvalis::Text(tarvalis::Msg::QuarantineNotText);
                parsed.line.reset();
                break;
            }
        }
    }

    tarvalis::DriveMap drives;
    tarvalis::LinuxVolumeRoots roots;
    std::optional<fs::path> folder;
    std::string raw;  // the operand's own bytes: a path need not be valid UTF-8
    if (parsed.line &&
        (parsed.line->command == tarvalis::Command::Clean ||
         parsed.line->command == tarvalis::Command::Restore) &&
        !parsed.line->drive.empty() && !tarvalis::DriveLetterOf(parsed.line->drive)) {
        for (int i = 1; i < argc; ++i)
            if (tarvalis::Utf8ToUtf16(argv[i]) == parsed.line->drive) raw = argv[i];
        std::error_code ec;
        if (raw.find(':') != std::string::npos) {
            parsed.error = tarvalis::Text(tarvalis::Msg::ColonInFolder);
        } else if (!fs::is_directory(fs::symlink_status(raw, ec))) {
            parsed.error = tarvalis::Text(tarvalis::Msg::NoSuchDriveOrFolder, {parsed.line->drive});
        } else {
            folder = FolderRoot(raw);
            roots.extraDrives = folder->string();
        }
        if (!parsed.error.empty()) parsed.line.reset();
    }

    tarvalis::LinuxVolumes volumes(drives, roots);
    tarvalis::LinuxConsole console(volumes, drives);
    if (parsed.line && folder && !parsed.line->hdd &&
        parsed.line->command == tarvalis::Command::Clean) {
        parsed.error = FixedDiskRefusal(raw, volumes);
        if (!parsed.error.empty()) parsed.line.reset();
    }
    if (!parsed.line) {
        tarvalis::ReportError(console, parsed.error);
        return tarvalis::kExitUsage;
    }
    if (folder) {
        for (char16_t letter = u'D'; letter <= u'Z'; ++letter) {
            if (drives.RootOf(letter) == *folder) {
                parsed.line->drive = std::u16string{letter, u':'};
                break;
            }
        }
    }

    tarvalis::LinuxFileSystem linuxFiles(drives);
    tarvalis::ReasonedFileSystem files(linuxFiles);
    tarvalis::RegistryFileStore registry(tarvalis::RegistryFileStore::DefaultFolder());
    tarvalis::LinuxSystem system(drives);
    tarvalis::LinuxHostFiles host(drives);
    tarvalis::CliPlatform cli{volumes, files, registry, system, console, host};
    return tarvalis::RunCommandLine(*parsed.line, cli);
}
