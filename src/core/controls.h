#pragma once

#include "platform/window_system.h"

namespace tarvalis {

// Control ids, fixed: they name controls in every call and event.
enum ControlId : int {
    ShowHddCheckBox = 5,
    DriveList = 6,
    CureButton = 7,
    ProgressLabel = 8,
    ProgressImage = 9,
    HistoryText = 10,
    OpenDriveButton = 11,
    LogView = 12,
    HelpButton = 13,
    HelpText = 14,
    HistoryButton = 15,
    OptionsButton = 16,
    GeneralFrame = 17,
    AutoUpdateCheckBox = 18,
    CleaningFrame = 19,
    RemoveFoundCheckBox = 20,
    RemoveOfficeTempCheckBox = 21,
};

inline constexpr int kAnimationTimer = 1;
inline constexpr int kMainClientWidth = 310;
inline constexpr int kClosedHeight = 100;
inline constexpr int kHistoryClientWidth = 480;
inline constexpr int kHistoryClientHeight = 300;

// Kind, position, size, caption and font of a control, from the one table of controls.
// The picture's size is the first frame's and is given by its creator.
ControlSpec ControlSpecOf(ControlId id);

}  // namespace tarvalis
