#include "console/standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

void HoldClosedStandardDescriptors()
{
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) >= 0) continue;
        // A pipe's end that cannot do what the descriptor is for: the end
        // that writes in place of standard input, the one that reads in
        // place of standard output and error. Its other end is closed. The
        // lowest free descriptors are this one and up, the lower ones
        // being open.
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) return;
        int wanted = descriptor == 0 ? ends[1] : ends[0];
        int other = descriptor == 0 ? ends[0] : ends[1];
        if (other != descriptor) close(other);
        if (wanted != descriptor) {
            dup3(wanted, descriptor, O_CLOEXEC);
            close(wanted);
        }
    }
}
