#pragma once

#include <mutex>

#include "platform/console.h"
#include "platform/linux/drive_map.h"
#include "platform/linux/linux_volumes.h"

namespace tarvalis {

// The terminal of the command-line program on Linux. Made before any other thread starts: it
// blocks SIGINT, SIGTERM, SIGHUP and SIGQUIT, so that only the thread given the stop request
// takes them, each in a handler that raises it.
class LinuxConsole : public Console {
  public:
    // The two streams are standard output and error unless a test gives others.
    LinuxConsole(LinuxVolumes& volumes, DriveMap& drives, int outFd = 1, int errFd = 2);
    ~LinuxConsole() override;
    LinuxConsole(const LinuxConsole&) = delete;
    LinuxConsole& operator=(const LinuxConsole&) = delete;

    bool WriteOut(std::u16string_view text) override;
    void WriteError(std::u16string_view text) override;
    std::optional<WriteFailure> OutputFailure() override;
    bool ErrorIsTerminal() override;
    void OnStopRequest(StopRequest* stop) override;
    std::vector<WindowMessage> WaitDeviceChange(int timeoutMs) override;
    DriveDetails Describe(std::u16string_view drive) override;
    char16_t PathSeparator() override { return u'/'; }

  private:
    LinuxVolumes& volumes_;
    DriveMap& drives_;
    int outFd_, errFd_;
    void NoteFailure(OutputStream stream, int error);
    std::mutex failureMutex_;
    std::optional<WriteFailure> failure_;
};

// The messages locale of the user, as the C library takes it: LC_ALL, else LC_MESSAGES, else
// LANG, the first that is set and not empty ("" when none is).
std::string MessagesLocale();

// The type of the file system that holds a folder, from the mount table ("vfat", "ext4").
std::string FileSystemTypeOf(const std::filesystem::path& folder,
                             const std::filesystem::path& mountInfo = "/proc/self/mountinfo");

}  // namespace tarvalis
