#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/failure_reason.h"
#include "platform/stop_request.h"
#include "platform/window_system.h"

namespace tarvalis {

// What the system says of a drive beyond its label and serial.
struct DriveDetails {
    std::u16string root;        // the mount point (Linux) or root path ("E:\")
    std::u16string fileSystem;  // "vfat", "FAT32", "NTFS"; empty when unknown
};

// The terminal side of the command-line program: its two output streams, the stop request
// of Ctrl+C and the signals, and the coming and going of drives without a window.
class Console {
  public:
    virtual ~Console() = default;
    // Writes text to standard output; false once it is closed (a reader gone from the pipe),
    // quietly, so that the caller can stop.
    virtual bool WriteOut(std::u16string_view text) = 0;
    virtual void WriteError(std::u16string_view text) = 0;
    // The first failure of a write to either stream other than a closed pipe (a full disk, a
    // closed descriptor): the stream and the system's reason. None while there was none.
    virtual std::optional<WriteFailure> OutputFailure() { return std::nullopt; }
    virtual bool ErrorIsTerminal() = 0;
    // Raises stop at every Ctrl+C (SIGINT, SIGTERM, SIGHUP, SIGQUIT on Linux, taken by the
    // thread that calls this; the console control handler on Windows) until it is called again
    // with nullptr from that thread, after which no raise reaches the one given before. No
    // thread is started for it: a second thread in the process costs every file call.
    virtual void OnStopRequest(StopRequest* stop) = 0;
    // Waits at most timeoutMs for drives to come or go; returns the device-change messages
    // to hand to the message hook (none when nothing changed).
    virtual std::vector<WindowMessage> WaitDeviceChange(int timeoutMs) = 0;
    virtual DriveDetails Describe(std::u16string_view drive) = 0;
    // What separates a path's folders where the user types paths: "\\" on Windows, "/" on
    // Linux, where the drive's root is its mount point.
    virtual char16_t PathSeparator() { return u'\\'; }
};

}  // namespace tarvalis
