#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/controls.h"
#include "core/program.h"
#include "support/fake_platform.h"
#include "support/text_print.h"

namespace tarvalis {
namespace {

using test::N;

constexpr ControlId kAllControls[] = {
    ShowHddCheckBox,
    DriveList,
    CureButton,
    ProgressLabel,
    ProgressImage,
    HistoryText,
    OpenDriveButton,
    LogView,
    HelpButton,
    HelpText,
    HistoryButton,
    OptionsButton,
    GeneralFrame,
    AutoUpdateCheckBox,
    CleaningFrame,
    RemoveFoundCheckBox,
    RemoveOfficeTempCheckBox,
};

struct Rect {
    int x, y, width, height;
};

Rect RectOf(ControlId id) {
    const ControlSpec spec = ControlSpecOf(id);
    return {spec.x, spec.y, spec.width, spec.height};
}

bool Inside(const Rect& inner, const Rect& outer) {
    return inner.x >= outer.x && inner.y >= outer.y &&
           inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

TEST(ControlTable, EveryControlHasARowAndANameForAssistiveTechnology) {
    for (ControlId id : kAllControls) {
        SCOPED_TRACE(static_cast<int>(id));
        const ControlSpec spec = ControlSpecOf(id);
        EXPECT_EQ(spec.id, id);
        // The picture takes the first frame's size from its creator; every other control has one.
        if (id != ProgressImage) {
            EXPECT_GT(spec.width, 0);
            EXPECT_GT(spec.height, 0);
        }
        // Shown text or, where there is none, what a screen reader says; never both missing.
        EXPECT_NE(spec.caption.empty(), spec.accessibleName.empty()) << N(spec.caption);
        EXPECT_EQ(spec.readOnly, id != HistoryText);
        EXPECT_EQ(spec.font == FontKind::CureButtonFont, id == CureButton);
    }
    const ControlSpec unknown = ControlSpecOf(static_cast<ControlId>(99));
    EXPECT_EQ(unknown.id, 0);
    EXPECT_TRUE(unknown.caption.empty());
}

TEST(ControlTable, ControlsFitTheirWindowAndTheirFrames) {
    const Rect mainWindow{0, 0, kMainClientWidth, 400};
    const Rect history{0, 0, kHistoryClientWidth, kHistoryClientHeight};
    for (ControlId id : kAllControls) {
        SCOPED_TRACE(static_cast<int>(id));
        EXPECT_TRUE(Inside(RectOf(id), id == HistoryText ? history : mainWindow));
    }
    // The closed window shows the row of buttons and the drive list, and nothing of the panels.
    for (ControlId id : {ShowHddCheckBox, DriveList, OptionsButton, HelpButton, CureButton}) {
        SCOPED_TRACE(static_cast<int>(id));
        const Rect r = RectOf(id);
        EXPECT_LE(r.y + r.height, kClosedHeight);
    }
    for (ControlId id : {LogView, HelpText, GeneralFrame, ProgressLabel, OpenDriveButton}) {
        SCOPED_TRACE(static_cast<int>(id));
        EXPECT_GE(RectOf(id).y, kClosedHeight);
    }
    struct Case {
        ControlId box, frame;
    };
    static constexpr Case kBoxes[] = {
        {AutoUpdateCheckBox, GeneralFrame},
        {RemoveFoundCheckBox, CleaningFrame},
        {RemoveOfficeTempCheckBox, CleaningFrame},
    };
    for (const Case& c : kBoxes) {
        SCOPED_TRACE(static_cast<int>(c.box));
        EXPECT_TRUE(Inside(RectOf(c.box), RectOf(c.frame)));
    }
}

TEST(ProgramState, UiStateAndPendingDriveAreReadWhole) {
    test::TestPlatform fake;
    Program program(fake.Bundle());
    EXPECT_EQ(GetUiState(program), ui::Idle);
    EXPECT_EQ(GetPendingMediaDrive(program), u"");
    SetUiState(program, ui::Scanning);
    SetPendingMediaDrive(program, u"E:");
    EXPECT_EQ(GetUiState(program), ui::Scanning);
    EXPECT_EQ(GetPendingMediaDrive(program), u"E:");

    // A reader on another thread sees one state or the other, never a mix of the two.
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i) SetUiState(program, i % 2 ? ui::ScannedUpdated : ui::About);
        done = true;
    });
    std::vector<std::u16string> odd;
    while (!done) {
        const std::u16string seen = GetUiState(program);
        if (seen != ui::ScannedUpdated && seen != ui::About && seen != ui::Scanning)
            odd.push_back(seen);
    }
    writer.join();
    EXPECT_TRUE(odd.empty()) << N(odd.front());
}

TEST(ProgramState, CleanActionsGoToTheObserverWhenThereIsOne) {
    test::TestPlatform fake;
    Program program(fake.Bundle());
    RecordCleanAction(program, CleanRecord{u"E:\\a"});  // none yet: nothing to call
    std::vector<std::u16string> seen;
    program.cleanObserver = [&](const CleanRecord& r) { seen.emplace_back(r.path); };
    RecordCleanAction(program, CleanRecord{u"E:\\b"});
    RecordCleanAction(program, CleanRecord{u"E:\\c"});
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"E:\\b", u"E:\\c"}));
}

}  // namespace
}  // namespace tarvalis
