#include "platform/linux/linux_console.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/linux/failure_reasons.h"
#include "text/text.h"

namespace tarvalis {

namespace {

// 0 once every byte is written, else the errno of the write that failed.
int WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // A closed terminal (SIGHUP) and Ctrl+\ (SIGQUIT) stop as Ctrl+C does: ended by them, the
    // program could leave a read-only folder with the write bit a deletion gave it.
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGQUIT);
    return set;
}

std::atomic<StopRequest*> stopTarget{nullptr};
std::atomic<int> handlersRunning{0};

void OnStopSignal(int) {
    const int saved = errno;
    handlersRunning.fetch_add(1);
    if (StopRequest* stop = stopTarget.load()) stop->Raise();
    handlersRunning.fetch_sub(1);
    errno = saved;
}

}  // namespace

std::string FileSystemTypeOf(const std::filesystem::path& folder,
                             const std::filesystem::path& mountInfo) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return {};
    const std::string device =
        std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
    std::ifstream in(mountInfo);
    std::string line, found;
    std::size_t longest = 0;
    const std::string where = folder.string();
    while (std::getline(in, line)) {
        // id parent major:minor root mount-point options [optional...] - type source super
        std::istringstream fields(line);
        std::string id, parent, dev, root, point, options, field, type;
        if (!(fields >> id >> parent >> dev >> root >> point >> options)) continue;
        while (fields >> field && field != "-") {
        }
        fields >> type;
        if (dev != device) continue;
        // Of the mounts of that device, the one nearest above the folder.
        const bool above = where.compare(0, point.size(), point) == 0;
        if (found.empty() || (above && point.size() >= longest)) {
            found = type;
            if (above) longest = point.size();
        }
    }
    return found;
}

LinuxConsole::LinuxConsole(LinuxVolumes& volumes, DriveMap& drives, int outFd, int errFd)
    : volumes_(volumes), drives_(drives), outFd_(outFd), errFd_(errFd) {
    sigset_t set = StopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

LinuxConsole::~LinuxConsole() {
    if (stopTarget.load()) OnStopRequest(nullptr);
}

// Only a reader gone from the pipe ends the output quietly; a full disk or a closed stream is
// a failure the caller must hear of.
void LinuxConsole::NoteFailure(OutputStream stream, int error) {
    if (error == 0 || error == EPIPE) return;
    std::lock_guard guard(failureMutex_);
    if (!failure_) failure_ = WriteFailure{stream, ErrnoReason(error)};
}

bool LinuxConsole::WriteOut(std::u16string_view text) {
    const int error = WriteAll(outFd_, Utf16ToUtf8(text));
    NoteFailure(OutputStream::Out, error);
    return error == 0;
}

void LinuxConsole::WriteError(std::u16string_view text) {
    NoteFailure(OutputStream::Error, WriteAll(errFd_, Utf16ToUtf8(text)));
}

std::optional<WriteFailure> LinuxConsole::OutputFailure() {
    std::lock_guard guard(failureMutex_);
    return failure_;
}

bool LinuxConsole::ErrorIsTerminal() {
    return ::isatty(errFd_) == 1;
}

void LinuxConsole::OnStopRequest(StopRequest* stop) {
    const sigset_t set = StopSignals();
    // Blocked first, so that a signal from here on waits rather than reaching the old request.
    if (!stop) pthread_sigmask(SIG_BLOCK, &set, nullptr);
    stopTarget.store(stop);
    while (handlersRunning.load() != 0) {
    }
    if (!stop) return;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    // The file calls of a clean under way go on; waits (poll, sleeps) end early, and their
    // callers look at the request.
    action.sa_flags = SA_RESTART;
    action.sa_mask = set;
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::sigaction(signal, &action, nullptr);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

std::vector<WindowMessage> LinuxConsole::WaitDeviceChange(int timeoutMs) {
    pollfd fd{volumes_.ChangeFd(), POLLPRI, 0};
    if (fd.fd < 0) {
        ::usleep(static_cast<useconds_t>(timeoutMs) * 1000);
        return {};
    }
    if (::poll(&fd, 1, timeoutMs) <= 0) return {};
    return volumes_.Refresh();
}

DriveDetails LinuxConsole::Describe(std::u16string_view drive) {
    if (drive.empty()) return {};
    auto root = drives_.RootOf(ToUpperChar(drive[0]));
    if (!root) return {};
    return {Utf8ToUtf16(root->string()), Utf8ToUtf16(FileSystemTypeOf(*root))};
}

std::string MessagesLocale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) return value;
    }
    return {};
}

}  // namespace tarvalis
