#pragma once

#include <string_view>

#include "platform/console.h"

namespace tarvalis {

// Standard output as the commands write it: once a write has failed nothing more is tried,
// so that a reader gone from the pipe ends the output rather than half a line.
class StandardOutput {
  public:
    explicit StandardOutput(Console& console) : console_(console) {}

    bool Write(std::u16string_view text) {
        if (closed_) return false;
        if (!console_.WriteOut(text)) closed_ = true;
        return !closed_;
    }
    bool Closed() const { return closed_; }

  private:
    Console& console_;
    bool closed_ = false;
};

}  // namespace tarvalis
