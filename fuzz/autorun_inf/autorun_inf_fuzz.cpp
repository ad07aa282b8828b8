// Feeds arbitrary bytes to the autorun.inf reader and each command line it yields to the
// resolver. Traps when a command is empty or the commands hold more characters than the file
// has bytes, or when a resolved name could leave the stick.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "launcher_checks.h"
#include "launchers/launchers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarvalis;
    std::vector<std::u16string> commands =
        ReadAutorunCommands(std::span<const std::uint8_t>(data, size));
    std::size_t chars = 0;
    for (const std::u16string& c : commands) {
        fuzz::Check(!c.empty());
        chars += c.size();
        fuzz::CheckLaunched(ResolveCommandLine(c));
    }
    fuzz::Check(chars <= size);
    return 0;
}
