#pragma once

#include <string_view>

#include "cli/dry_run_file_system.h"
#include "platform/console.h"

namespace tarvalis {

// The line on standard error that shows a clean under way on a terminal.
class ProgressLine {
  public:
    explicit ProgressLine(Console& console) : console_(console) {}

    // Redraws the line: how many entries were examined and the folder at hand, as the user
    // knows it (under `root`, the drive's mount point on Linux).
    void Show(CountingFileSystem& counting, std::u16string_view drive, std::u16string_view root);
    // Clears the line, if one is shown, so that what is printed next starts a line of its own.
    void End();

  private:
    Console& console_;
    bool shown_ = false;
};

}  // namespace tarvalis
