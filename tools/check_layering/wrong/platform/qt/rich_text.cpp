#include <QWidget>
#include "platform/linux/drive_map.h"
#include "rtf/rtf_reader.h"
