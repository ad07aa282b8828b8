#pragma once

#include <string_view>

namespace tarvalis {

struct Program;
struct WormSurvey;

// Walks the folder (no trailing backslash) depth first and deletes every infected executable.
// Given the clean's survey of the root, it also cures the shortcuts below the root that run
// a hidden file of the stick.
void SweepInfectedExecutables(Program& program, std::u16string_view folderPath,
                              std::u16string_view startTime, const WormSurvey* survey = nullptr);

}  // namespace tarvalis
