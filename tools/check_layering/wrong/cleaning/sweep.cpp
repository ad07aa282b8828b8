// Reaches up into the layer above.
#include "app/main_window.h"
#include "cleaning/sweep.h"
#include "core/program.h"
