#include <string>
#include <unistd.h>
#include <QString>
  #  include "cleaning/sweep.h"
