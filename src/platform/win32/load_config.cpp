// The image's load configuration, linked into each program by tarvalis_restrict_static_imports
// (cmake/SystemImports.cmake). Its one setting: Windows 10 and later resolve every static
// import, and the imports of those, from the system folder only. Without it a DLL that the
// program or a system library imports and that is not a known DLL is taken from the program's
// own folder first, and this program is often started from the very stick it cleans.
#include "platform/win32/windows_api.h"

#include <cstddef>

namespace {

constexpr IMAGE_LOAD_CONFIG_DIRECTORY64 MakeLoadConfig() {
    IMAGE_LOAD_CONFIG_DIRECTORY64 config{};
    config.Size = sizeof(config);
    config.Reserved1 = LOAD_LIBRARY_SEARCH_SYSTEM32;  // DependentLoadFlags in newer headers
    return config;
}

static_assert(offsetof(IMAGE_LOAD_CONFIG_DIRECTORY64, Reserved1) == 0x4E,
              "DependentLoadFlags sits at 0x4E of the 64-bit load configuration");

}  // namespace

// The name the linker and the loader know; the post-link step points the image's Load
// Configuration directory at it.
extern "C" __attribute__((used)) const IMAGE_LOAD_CONFIG_DIRECTORY64 _load_config_used =
    MakeLoadConfig();
