#include "platform/qt/qt_platform_choice.h"

#include <string_view>

namespace tarvalis {

namespace {

bool Set(const char* value) {
    return value && *value;
}

// Qt takes its own options with one dash or two, the value as the next argument.
bool NamesPlatform(std::span<char* const> args) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (!args[i]) continue;
        const std::string_view arg = args[i];
        if (arg == "-platform" || arg == "--platform" || arg.starts_with("-platform=") ||
            arg.starts_with("--platform="))
            return true;
    }
    return false;
}

}  // namespace

std::string ChosenQtPlatform(const char* waylandDisplay, const char* display,
                             const char* qtPlatform, std::span<char* const> args) {
    if (Set(qtPlatform) || NamesPlatform(args)) return {};
    if (!Set(waylandDisplay) || !Set(display)) return {};
    return "xcb;wayland";
}

}  // namespace tarvalis
