#pragma once

#include <cstdint>

namespace tarvalis {

struct CleanCounters {
    std::int32_t foldersRestored = 0;
    std::int32_t filesRestored = 0;
    std::int32_t virusesRemoved = 0;
    std::int32_t junkRemoved = 0;
};

}  // namespace tarvalis
