#include "bootloader/HexImage.h"
