/*
 * Builds the two sliding panels and the change history window. A toggle first closes the open
 * panel through ClosePanel, then, unless that was its own, creates its controls before the window
 * grows, slides it down and records the new state. That recorded state decides what the next click
 * does, so it has to match what is on screen.
 */
#include "app/views.h"

#include "app/slide_panel.h"
#include "core/controls.h"
#include "core/program.h"
#include "resources/resources.h"
#include "settings/registry.h"

namespace tarvalis {

namespace {

constexpr int kAboutTravel = 290;
constexpr int kOptionsTravel = 115;
constexpr int kHistoryWaitMs = 100;

// Closes whatever panel is open; returns whether it was the one named.
bool ClosePanel(Program& program, std::u16string_view panel) {
    // Read before the reset to Idle below, which would make the comparison fail. With Options
    // open, a request for About slides Options up and returns false, so the caller goes on to
    // build About.
    const bool wasOpen = GetUiState(program) == panel;
    if (GetUiState(program) != ui::Idle) {
        SlidePanel(program.platform.windows, u"up", 0);
        SetUiState(program, ui::Idle);
    }
    return wasOpen;
}

void CreateCheckBox(WindowSystem& windows, ControlId id, std::int32_t setting) {
    windows.CreateControl(ControlSpecOf(id));
    windows.SetChecked(id, setting != 0);
}

}  // namespace

void ToggleAboutPanel(Program& program) {
    if (ClosePanel(program, ui::About)) return;
    auto& windows = program.platform.windows;
    windows.CreateControl(ControlSpecOf(HelpText));
    windows.SetRichText(HelpText, HelpDocument());
    windows.CreateControl(ControlSpecOf(HistoryButton));
    SlidePanel(windows, u"down", kAboutTravel);
    SetUiState(program, ui::About);
}

void ToggleOptionsPanel(Program& program) {
    if (ClosePanel(program, ui::Options)) return;
    auto& windows = program.platform.windows;
    const Settings& settings = program.settings;
    windows.CreateControl(ControlSpecOf(GeneralFrame));
    CreateCheckBox(windows, AutoUpdateCheckBox, settings.CheckUpdate);
    windows.EnableControl(AutoUpdateCheckBox, false);
    windows.CreateControl(ControlSpecOf(CleaningFrame));
    CreateCheckBox(windows, RemoveFoundCheckBox, settings.RemoveFoundFolders);
    CreateCheckBox(windows, RemoveOfficeTempCheckBox, settings.RemoveTemporaryOfficeFiles);
    SlidePanel(windows, u"down", kOptionsTravel);
    SetUiState(program, ui::Options);
}

void ShowChangeHistory(Program& program) {
    auto& windows = program.platform.windows;
    windows.OpenHistoryWindow(u"История изменений", kHistoryClientWidth, kHistoryClientHeight);
    windows.CreateControl(ControlSpecOf(HistoryText));
    windows.SetRichText(HistoryText, HistoryDocument());
    // Every other event is dropped, MainWindow's clicks too; messages are still handled.
    do {
        program.lastEvent = windows.WaitEvent(kHistoryWaitMs).kind;
    } while (program.lastEvent != EventKind::Close);
    // The close request ended this window only, not the main loop.
    program.lastEvent = EventKind::None;
    windows.CloseHistoryWindow();
    // Written only once the window has been closed, so a program that ends while the history is
    // showing does not get this far and Version is not stored here.
    RegistryWriteValue(program.platform.registry, SettingsKey, u"Version", VersionCode, 1, u".");
}

}  // namespace tarvalis
