#include "bootloader/Protocol.h"
