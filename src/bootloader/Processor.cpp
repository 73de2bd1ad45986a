#include "bootloader/Processor.h"
