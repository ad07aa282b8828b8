#include "animation/progress_animator.h"

#include "animation/gif_decoder.h"
#include "app/controls.h"
#include "app/program.h"
#include "resources/resources.h"

namespace tarvalis {

void LoadProgressFrames(Program& program) {
    program.progressFrames.assign(1, AnimationFrame{});
    auto data = ProgressAnimation();
    DecodeAnimatedGif(program.progressFrames, u"", data.data(),
                      static_cast<std::int32_t>(data.size()));
    program.lastFrameIndex = static_cast<std::int32_t>(program.progressFrames.size()) - 1;
}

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
