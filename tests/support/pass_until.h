#pragma once

#include <chrono>
#include <functional>

#include "app/main_window.h"
#include "core/program.h"

namespace tarvalis::test {

// Runs the program's event loop until the condition holds: false once `within` has passed
// first; when the loop is asked to close, the condition decides there and then.
inline bool PassUntil(Program& program, const std::function<bool()>& condition,
                      std::chrono::steady_clock::duration within) {
    const auto end = std::chrono::steady_clock::now() + within;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        if (!EventLoopPass(program)) return condition();
    }
    return true;
}

}  // namespace tarvalis::test
