#include "bootloader/Programming.h"
