#include "console/standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

void HoldClosedStandardDescriptors()
{
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) >= 0) continue;
        // The lowest free descriptor is this one, as the lower ones are open.
        int taken = open("/", O_PATH | O_DIRECTORY);
        if (taken >= 0 && taken != descriptor) close(taken);
    }
}
