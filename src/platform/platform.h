#pragma once

#include "platform/file_system.h"
#include "platform/registry_api.h"
#include "platform/system.h"
#include "platform/volumes.h"
#include "platform/window_system.h"

namespace tarvalis {

// Everything the core needs of the platform, handed over once at start-up.
struct Platform {
    WindowSystem& windows;
    Volumes& volumes;
    FileSystem& files;
    RegistryApi& registry;
    System& system;
};

}  // namespace tarvalis
