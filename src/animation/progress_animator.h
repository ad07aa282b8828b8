#pragma once

namespace tarvalis {

struct Program;

// The animation thread's body: one frame further on every AnimationTick, until StopRequested.
void ProgressAnimator(Program& program);

}  // namespace tarvalis
