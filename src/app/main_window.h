#pragma once

#include <string>

#include "platform/platform.h"

namespace tarvalis {

struct Program;

// The whole program on a platform: start-up, the event loop until a close request, shutdown.
// Returns the exit code, always 0.
int RunProgram(Platform& platform);

// The pieces of RunProgram, for callers that drive them one by one.
void StartUp(Program& program);
// Decodes the embedded animation into ProgressFrames and sets LastFrameIndex.
void LoadProgressFrames(Program& program);
bool EventLoopPass(Program& program);  // false once the pass got a close request
void RunEventLoop(Program& program);
void Shutdown(Program& program);

void DispatchControlEvent(Program& program, int id);
void CleanStart(Program& program);
void StopClean(Program& program);
void StopCompletion(Program& program);
void Handover(Program& program);
void OpenDrive(Program& program);

int ComputeOsTier(const OsVersion& version);
std::u16string MainWindowTitle();

}  // namespace tarvalis
