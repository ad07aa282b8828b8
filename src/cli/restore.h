#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/host_files.h"

namespace tarvalis {

struct RestoreResult {
    int files = 0, folders = 0;
    std::vector<std::u16string> errors;  // one line each
    bool manifestRead = false;
    bool stopped = false;
};

// Puts every deleted item of the quarantine folder back on the drive: names, bytes (checked
// against the manifest), links, attributes, permissions and times. An existing entry is never
// replaced: each file is written under a name of its own and takes its name only when whole.
// Items that were never deleted are passed over. A stop request ends it between two items.
RestoreResult RestoreQuarantine(HostFiles& host, FileSystem& files, std::u16string_view folder,
                                std::u16string_view drive, const std::function<bool()>& stopped);

}  // namespace tarvalis
