/*
 * Probes descriptors 0 to 2 in ascending order, opening /dev/null for each found closed.
 */
#include "standard_descriptors.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

bool FillClosedStandardDescriptors() {
    bool inputClosed = false;
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF) continue;
        if (descriptor == 0) inputClosed = true;
        const int opened = open("/dev/null", O_RDWR);
        // open takes the lowest free number, so with 0 closed it normally returns 0 itself, which
        // must then stay open.
        if (opened >= 0 && opened != descriptor) {
            dup2(opened, descriptor);
            close(opened);
        }
    }
    return inputClosed;
}
