#pragma once

// An implementation of the platform inside the core.
#include "platform/linux/unique_fd.h"
#include "platform/file_system.h"
