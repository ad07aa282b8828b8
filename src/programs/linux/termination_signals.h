#pragma once

#include <functional>

namespace tarvalis {

// Turns SIGINT, SIGTERM, SIGHUP (a closed terminal, the end of a session) and SIGQUIT into a
// call on the UI thread, so that the program ends through its own close, which stops a clean
// between two operations: killed by the signal itself, it could leave a read-only folder with
// the write bit it was given for one deletion. Installed once, for the life of the process.
void CloseOnTerminationSignals(std::function<void()> close);

}  // namespace tarvalis
