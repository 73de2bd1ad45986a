#include "platform/FontConfiguration.h"

#ifdef QUORVEL_FONTCONFIG
#include <fontconfig/fontconfig.h>

#include <thread>
#endif

void ReadFontConfigurationBeside(const std::function<void()>& work) {
#ifdef QUORVEL_FONTCONFIG
    // Fontconfig sets up its configuration once, whichever thread asks first; the
    // toolkit's own first call then finds it ready.
    const std::jthread reading([] { FcInit(); });
#endif
    work();
}
