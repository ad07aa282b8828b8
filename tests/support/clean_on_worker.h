#pragma once

#include <atomic>
#include <thread>

#include "cleaning/clean_drive.h"
#include "core/program.h"

namespace tarvalis::test {

// CleanDrive on a thread of its own while this thread carries out its changes to the controls,
// as a clean of the program runs; returns once the worker has ended.
inline void CleanOnWorker(Program& program) {
    std::atomic<bool> ended{false};
    std::thread worker([&] {
        CleanDrive(program);
        ended = true;
    });
    program.platform.windows.PumpUntil([&] { return ended.load(); });
    worker.join();
}

}  // namespace tarvalis::test
