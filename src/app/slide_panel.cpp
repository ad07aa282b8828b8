/*
 * Animates the main window's height to reveal or hide a panel; a direction other than the two
 * known words changes nothing.
 */
#include "app/slide_panel.h"

#include "core/controls.h"

namespace tarvalis {

namespace {

constexpr double kSlowDownFraction = 0.865;
constexpr int kShortPauseMs = 2;
constexpr int kEndPauseMs = 30;

// The panel controls, in the order "up" destroys them.
constexpr int kPanelControls[] = {
    OpenDriveButton,    HistoryButton, RemoveFoundCheckBox, RemoveOfficeTempCheckBox,
    AutoUpdateCheckBox, GeneralFrame,  CleaningFrame,       ProgressImage,
    HelpText,           LogView,       ProgressLabel};

void Travel(WindowSystem& windows, int startHeight, int travel, int direction) {
    // A travel of 290 gives a threshold of 250: steps 251 to 290 pause 2 ms, and steps 289 and 290
    // add 30 ms more.
    const int threshold = static_cast<int>(travel * kSlowDownFraction);
    for (int i = 0; i <= travel; ++i) {
        if (i > threshold) windows.Pause(kShortPauseMs);
        if (i > travel - 2) windows.Pause(kEndPauseMs);
        windows.SetClientHeight(startHeight + direction * i);
        windows.Repaint();
    }
}

}  // namespace

void SlidePanel(WindowSystem& windows, std::u16string_view direction, int amount) {
    if (direction == u"down") {
        Travel(windows, windows.ClientHeight(), amount, +1);
    } else if (direction == u"up") {
        const int start = windows.ClientHeight();
        Travel(windows, start, start - kClosedHeight, -1);
        // Freed only after the slide, so the controls still exist while the window shrinks; the
        // list spans both panels, whichever was open.
        for (int id : kPanelControls) windows.FreeControl(id);
    }
}

}  // namespace tarvalis
