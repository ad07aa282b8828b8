#pragma once

#include <string_view>

namespace tarvalis {

struct Program;

// Rewrites LogView whole with the start time and the four counters, then repaints.
void ShowProgressReport(Program& program, std::u16string_view startTime);

}  // namespace tarvalis
