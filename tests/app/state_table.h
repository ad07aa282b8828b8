#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "core/controls.h"
#include "core/program.h"
#include "support/fake_platform.h"
#include "support/text_print.h"

namespace tarvalis::test {

// The main window's controls in each row of its state table, sorted by id.
inline const std::vector<int> kPermanentControls = {ShowHddCheckBox, DriveList, CureButton,
                                                    HelpButton, OptionsButton};
inline std::vector<int> PermanentControlsWith(std::vector<int> extra) {
    std::vector<int> ids = kPermanentControls;
    ids.insert(ids.end(), extra.begin(), extra.end());
    std::sort(ids.begin(), ids.end());
    return ids;
}
inline const std::vector<int> kAboutControls = PermanentControlsWith({HelpText, HistoryButton});
inline const std::vector<int> kOptionsControls =
    PermanentControlsWith({GeneralFrame, AutoUpdateCheckBox, CleaningFrame, RemoveFoundCheckBox,
                           RemoveOfficeTempCheckBox});
inline const std::vector<int> kCleaningControls =
    PermanentControlsWith({LogView, ProgressLabel, ProgressImage});
inline const std::vector<int> kFinishedControls = PermanentControlsWith({LogView, OpenDriveButton});

// The rows of the main window's state table: height and controls for each UiState, and the
// three permanent controls that a clean disables. Empty when the window matches its state,
// else what is wrong.
inline std::string StateTableViolation(Program& program, FakeWindowSystem& windows) {
    const std::u16string state = GetUiState(program);
    const std::vector<int>* expected = &kPermanentControls;
    int height = 0;
    const bool cleaning = state == ui::Scanning || state == ui::Scanned;
    if (state == ui::Idle) {
        height = 100;
    } else if (state == ui::About) {
        height = 390;
        expected = &kAboutControls;
    } else if (state == ui::Options) {
        height = 215;
        expected = &kOptionsControls;
    } else if (cleaning) {
        height = 248;
        expected = &kCleaningControls;
    } else if (state == ui::ScannedUpdated) {
        height = 248;
        expected = &kFinishedControls;
    } else {
        return "no such state: " + N(state);
    }
    std::string what;
    if (windows.clientHeight != height)
        what += " height " + std::to_string(windows.clientHeight) + ", not " +
                std::to_string(height) + ";";
    if (windows.ControlIds() != *expected) {
        what += " controls";
        for (int id : windows.ControlIds()) what += " " + std::to_string(id);
        what += ";";
    }
    for (int id : {OptionsButton, HelpButton, ShowHddCheckBox}) {
        const FakeControl* control = windows.Find(id);
        if (control && control->enabled == cleaning)
            what += " control " + std::to_string(id) + (cleaning ? " enabled;" : " disabled;");
    }
    return what.empty() ? what : "in " + N(state) + ":" + what;
}

}  // namespace tarvalis::test
