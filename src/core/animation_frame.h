#pragma once

#include <cstdint>

#include "platform/image.h"

namespace tarvalis {

struct AnimationFrame {
    Image image;             // the composed frame, logical screen size
    std::int16_t delay = 0;  // hundredths of a second, as read
};

}  // namespace tarvalis
