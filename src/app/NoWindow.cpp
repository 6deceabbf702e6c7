#include "app/Commands.h"

#include <iostream>

#ifndef SKARNVEIL_HAVE_WINDOW
// Built without Qt: there is no window to open.
int RunWindow(int, char**) {
    std::cerr << "skarnveil-maps: this build has no window; use 'skarnveil-maps install' "
                 "(see --help)\n";
    return 2;
}
#endif
