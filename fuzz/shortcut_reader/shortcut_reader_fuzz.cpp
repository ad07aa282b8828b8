// Feeds arbitrary bytes to the shortcut reader, then what it read to the resolver. Besides the
// sanitizers' checks it traps when a field holds more characters than the file has bytes, or
// when a resolved name could leave the stick.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "launcher_checks.h"
#include "launchers/launchers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarvalis;
    std::optional<Shortcut> s = ReadShortcut(std::span<const std::uint8_t>(data, size));
    if (!s) return 0;
    std::size_t chars = 0;
    for (const std::u16string* f :
         {&s->relativePath, &s->workingDirectory, &s->arguments, &s->iconLocation,
          &s->environmentTarget, &s->localPath, &s->idListPath, &s->description})
        chars += f->size();
    fuzz::Check(chars <= size);
    fuzz::CheckLaunched(ResolveLaunch(s->target, s->arguments, s->workingDirectory));
    fuzz::CheckLaunched(ResolveLaunch(s->environmentTarget, s->arguments, s->workingDirectory));
    fuzz::CheckLaunched(ResolveCommandLine(s->arguments));
    return 0;
}
