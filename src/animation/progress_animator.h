#pragma once

namespace tarvalis {

struct Program;

// Decodes the embedded animation into ProgressFrames and sets LastFrameIndex.
void LoadProgressFrames(Program& program);
// The animation thread's body: one frame further on every AnimationTick, until StopRequested.
void ProgressAnimator(Program& program);

}  // namespace tarvalis
