#include <sys/stat.h>
#include <windows.h>
