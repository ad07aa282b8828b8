#include "support/text_print.h"
