#include "core/program.h"

#include "core/controls.h"

namespace tarvalis {

std::u16string GetUiState(Program& program) {
    std::lock_guard guard(program.sharedLock);
    return program.uiState;
}

void SetUiState(Program& program, std::u16string_view state) {
    std::lock_guard guard(program.sharedLock);
    program.uiState = state;
}

std::u16string GetPendingMediaDrive(Program& program) {
    std::lock_guard guard(program.sharedLock);
    return program.pendingMediaDrive;
}

void SetPendingMediaDrive(Program& program, std::u16string_view drive) {
    std::lock_guard guard(program.sharedLock);
    program.pendingMediaDrive = drive;
}

void LogViewClear(Program& program) {
    program.platform.windows.ClearText(LogView);
    program.logView = {};
}

void RecordCleanAction(Program& program, const CleanRecord& record) {
    if (program.cleanObserver) program.cleanObserver(record);
}

void LogViewAppendLine(Program& program, std::u16string_view line) {
    auto& log = program.logView;
    if (!log.hasLine && !log.pendingBreak && line.empty()) {
        log.pendingBreak = true;
        return;
    }
    std::u16string text;
    if (log.hasLine || log.pendingBreak) text = u"\n";
    text += line;
    program.platform.windows.AppendText(LogView, text);
    log.hasLine = true;
    log.pendingBreak = false;
}

}  // namespace tarvalis
