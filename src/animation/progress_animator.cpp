#include "animation/progress_animator.h"

#include "core/controls.h"
#include "core/program.h"

namespace tarvalis {

void ProgressAnimator(Program& program) {
    std::int32_t frameIndex = 0;
    for (;;) {
        program.animationTick.Wait();
        if (program.stopRequested.load()) return;
        // Carried out by the UI thread; a picture control that does not exist takes nothing.
        const Image& image = program.progressFrames[static_cast<std::size_t>(frameIndex)].image;
        if (!image.empty()) program.platform.windows.SetPicture(ProgressImage, image);
        if (++frameIndex > program.lastFrameIndex) frameIndex = 0;
    }
}

}  // namespace tarvalis
