#pragma once

#include <string_view>

namespace tarvalis {

struct Program;

// Walks the folder (no trailing backslash) depth first and deletes every infected executable.
void SweepInfectedExecutables(Program& program, std::u16string_view folderPath,
                              std::u16string_view startTime);

}  // namespace tarvalis
