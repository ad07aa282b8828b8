#include "app/main_window.h"

#include <system_error>

#include "animation/gif_decoder.h"
#include "animation/progress_animator.h"
#include "app/slide_panel.h"
#include "app/views.h"
#include "cleaning/clean_drive.h"
#include "core/controls.h"
#include "core/program.h"
#include "drives/drive_list.h"
#include "resources/resources.h"
#include "settings/registry.h"
#include "text/text.h"

namespace tarvalis {

namespace {

constexpr int kEventWaitMs = 10;
constexpr int kCleanTravel = 148;
constexpr std::u16string_view kCureCaption = u"Вылечить!";
constexpr std::u16string_view kStopCaption = u"Остановить!";

bool Running(const CleanThread& slot) {
    return slot.thread.joinable() && !slot.ended.load();
}

void StartThread(Program& program, CleanThread& slot, const std::function<void(Program&)>& body) {
    // The slot's last thread has ended (see CleanStart): this join only collects it.
    if (slot.thread.joinable()) slot.thread.join();
    slot.ended.store(false);
    try {
        slot.thread = std::thread([&program, &slot, body] {
            body(program);
            slot.ended.store(true);
        });
    } catch (const std::system_error&) {
        slot.ended.store(true);  // a thread that cannot be started counts as ended
    }
}

// Waits for a thread of a clean while the UI thread goes on handling messages, since the
// thread may be waiting for the UI thread to carry out a change to a control.
void WaitForThread(Program& program, CleanThread& slot) {
    program.platform.windows.PumpUntil([&slot] { return slot.ended.load(); });
    if (slot.thread.joinable()) slot.thread.join();
}

void CreateProgressImage(Program& program) {
    auto& windows = program.platform.windows;
    const Image& first = program.progressFrames.front().image;
    ControlSpec spec = ControlSpecOf(ProgressImage);
    spec.width = first.width;
    spec.height = first.height;
    windows.CreateControl(spec);
    if (!first.empty()) windows.SetPicture(ProgressImage, first);
}

void SetPermanentControlsEnabled(WindowSystem& windows, bool enabled) {
    windows.EnableControl(OptionsButton, enabled);
    windows.EnableControl(HelpButton, enabled);
    windows.EnableControl(ShowHddCheckBox, enabled);
}

WindowMessage DeviceChange(std::uintptr_t code) {
    return {WindowId::Main, kWmDeviceChange, code, 0};
}

}  // namespace

int ComputeOsTier(const OsVersion& v) {
    if (!v.available) return 100;
    if (v.platformId == kPlatformWin32Windows) {
        if (v.major == 4 && v.minor == 0) return 10;
        if (v.major == 4 && v.minor == 10) return 30;
        if (v.major == 4 && v.minor == 90) return 40;
        return 100;
    }
    if (v.platformId != kPlatformWin32Nt) return 100;
    if (v.major == 3) return 5;
    if (v.major == 4 && v.minor == 0) return 20;
    if (v.major == 5 && v.minor == 0) return 50;
    if (v.major == 5 && v.minor == 1) return 60;
    if (v.major == 5 && v.minor == 2) return v.workstation ? 60 : 65;
    if (v.major == 6 && v.minor == 0) return v.workstation ? 70 : 75;
    if (v.major == 6 && v.minor == 1) return v.workstation ? 80 : 75;
    return 100;
}

std::u16string MainWindowTitle() {
    return u"Тарвалис v" + std::u16string(1, VersionCode.front()) + u"." +
           std::u16string(VersionCode.substr(VersionCode.size() - 2));
}

void LoadProgressFrames(Program& program) {
    program.progressFrames.assign(1, AnimationFrame{});
    DecodeGifBytes(program.progressFrames, ProgressAnimation());
    program.lastFrameIndex = static_cast<std::int32_t>(program.progressFrames.size()) - 1;
}

void StartUp(Program& program) {
    Platform& platform = program.platform;
    WindowSystem& windows = platform.windows;
    if (!program.cleanBody) program.cleanBody = CleanDrive;
    if (!program.animatorBody) program.animatorBody = ProgressAnimator;

    LoadProgressFrames(program);
    program.osTier = ComputeOsTier(platform.system.GetOsVersion());
    LoadSettings(platform.registry, program.settings);

    windows.OpenMainWindow(MainWindowTitle(), kMainClientWidth, kClosedHeight);
    for (ControlId id : {ShowHddCheckBox, DriveList, OptionsButton, HelpButton, CureButton})
        windows.CreateControl(ControlSpecOf(id));
    windows.SetChecked(ShowHddCheckBox, program.settings.ShowHDD != 0);
    windows.EnableControl(CureButton, false);
    if (program.osTier <= 60) windows.SetReducedFlickerErase(true);

    const std::u16string seen = RegistryReadValue(platform.registry, SettingsKey, u"Version", u"");
    if (SortsBefore(seen, VersionCode)) ShowChangeHistory(program);

    DeviceChangeHandler(program, DeviceChange(kDbtDeviceArrival));
    windows.SetMessageHook(
        [&program](const WindowMessage& message) { DeviceChangeHandler(program, message); });
}

bool EventLoopPass(Program& program) {
    WindowSystem& windows = program.platform.windows;
    if (!GetPendingMediaDrive(program).empty()) PollPendingMedia(program);

    const Event event = windows.WaitEvent(kEventWaitMs);
    program.lastEvent = event.kind;
    if (event.kind == EventKind::Timer && event.id == kAnimationTimer)
        program.animationTick.Raise();

    windows.EnableControl(CureButton, windows.ListSelection(DriveList) >= 0);

    if (GetUiState(program) == ui::Scanning && program.stopRequested.load() &&
        program.cleaner.ended.load())
        StopCompletion(program);
    if (GetUiState(program) == ui::Scanned) Handover(program);

    // A close request for the history window never reaches this loop, and the history
    // window's own loop leaves LastEvent at none.
    if (program.lastEvent == EventKind::Control) DispatchControlEvent(program, event.id);
    return program.lastEvent != EventKind::Close;
}

void RunEventLoop(Program& program) {
    while (EventLoopPass(program)) {
    }
}

void DispatchControlEvent(Program& program, int id) {
    WindowSystem& windows = program.platform.windows;
    Settings& settings = program.settings;
    RegistryApi& registry = program.platform.registry;
    switch (id) {
        case ShowHddCheckBox:
            settings.ShowHDD = windows.IsChecked(ShowHddCheckBox) ? 1 : 0;
            DeviceChangeHandler(
                program,
                DeviceChange(settings.ShowHDD == 1 ? kDbtDeviceArrival : kDbtDeviceRemoveComplete));
            SaveSetting(registry, u"ShowHDD", settings.ShowHDD);
            break;
        case CureButton: {
            const std::u16string state = GetUiState(program);
            if (state == ui::Scanning)
                StopClean(program);
            else if (state != ui::Scanned)
                CleanStart(program);
            break;
        }
        case OpenDriveButton:
            OpenDrive(program);
            break;
        case HelpButton:
            ToggleAboutPanel(program);
            break;
        case HistoryButton:
            ShowChangeHistory(program);
            break;
        case OptionsButton:
            ToggleOptionsPanel(program);
            break;
        case RemoveFoundCheckBox:
            settings.RemoveFoundFolders = windows.IsChecked(RemoveFoundCheckBox) ? 1 : 0;
            SaveSetting(registry, u"RemoveFoundFolders", settings.RemoveFoundFolders);
            break;
        case RemoveOfficeTempCheckBox:
            settings.RemoveTemporaryOfficeFiles =
                windows.IsChecked(RemoveOfficeTempCheckBox) ? 1 : 0;
            SaveSetting(registry, u"RemoveTemporaryOfficeFiles",
                        settings.RemoveTemporaryOfficeFiles);
            break;
        default:
            break;
    }
}

void CleanStart(Program& program) {
    // A clean starts only where no clean runs: in Idle, the panels and Scanned.Updated, which
    // the handover reaches only once both threads have ended. Should one still run all the
    // same, a second clean would share its state, and waiting for it here would stop the
    // message handling it may be waiting on: no clean starts.
    if (Running(program.animator) || Running(program.cleaner)) return;
    WindowSystem& windows = program.platform.windows;
    const bool fromFinished = GetUiState(program) == ui::ScannedUpdated;

    program.counters = {};
    program.stopRequested.store(false);
    if (!fromFinished) {
        SlidePanel(windows, u"up", 0);
        SetUiState(program, ui::Idle);
    } else {
        windows.FreeControl(OpenDriveButton);
    }
    SetPermanentControlsEnabled(windows, false);
    windows.SetControlText(CureButton, kStopCaption);
    windows.CreateControl(ControlSpecOf(LogView));
    program.logView = {};
    windows.CreateControl(ControlSpecOf(ProgressLabel));
    // The Server 2003 tier (65) creates the picture before the slide, as the newer ones do.
    const bool pictureAfterSlide = program.osTier <= 60;
    if (!pictureAfterSlide) CreateProgressImage(program);
    // Without a decoded first frame there is nothing to play, so the timer stays off.
    const int period = 5 * program.progressFrames.front().delay;
    if (period > 0) windows.StartTimer(kAnimationTimer, period);
    if (!fromFinished) SlidePanel(windows, u"down", kCleanTravel);
    if (pictureAfterSlide) CreateProgressImage(program);
    SetUiState(program, ui::Scanning);

    program.animationTick.Clear();
    StartThread(program, program.animator, program.animatorBody);
    StartThread(program, program.cleaner, program.cleanBody);
}

void StopClean(Program& program) {
    program.stopRequested.store(true);
}

void StopCompletion(Program& program) {
    program.platform.windows.SetControlText(CureButton, kCureCaption);
    LogViewAppendLine(program, u"");
    LogViewAppendLine(program, u"Процесс лечения прерван.");
    SetUiState(program, ui::Scanned);
}

void Handover(Program& program) {
    WindowSystem& windows = program.platform.windows;
    program.stopRequested.store(true);
    program.animationTick.Raise();
    WaitForThread(program, program.animator);
    // The worker set "Scanned" as its last act; collect its thread too.
    WaitForThread(program, program.cleaner);
    windows.StopTimer(kAnimationTimer);
    windows.FreeControl(ProgressLabel);
    windows.FreeControl(ProgressImage);
    windows.SetControlText(CureButton, kCureCaption);
    windows.CreateControl(ControlSpecOf(OpenDriveButton));
    SetPermanentControlsEnabled(windows, true);
    SetUiState(program, ui::ScannedUpdated);
}

void OpenDrive(Program& program) {
    if (!program.currentDrive.empty()) program.platform.system.OpenDrive(program.currentDrive);
}

void Shutdown(Program& program) {
    if (!program.cleaner.ended.load() || !program.animator.ended.load()) {
        program.stopRequested.store(true);
        program.animationTick.Raise();
    }
    WaitForThread(program, program.animator);
    WaitForThread(program, program.cleaner);
    WindowSystem& windows = program.platform.windows;
    windows.StopTimer(kAnimationTimer);
    for (int id = ShowHddCheckBox; id <= RemoveOfficeTempCheckBox; ++id) windows.FreeControl(id);
}

int RunProgram(Platform& platform) {
    Program program(platform);
    StartUp(program);
    RunEventLoop(program);
    Shutdown(program);
    return 0;
}

}  // namespace tarvalis
