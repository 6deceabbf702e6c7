// An archive given as "-": standard input copied into a private temporary file, since an
// archive is read from its end and a pipe cannot go back. The file has no name from the
// start, so it goes with the process on every exit, a killed one too.
#pragma once

#include "platform/Stream.h"

#include <memory>

// Raises EInOutError when standard input cannot be read or the copy cannot be written.
std::unique_ptr<TStream> SpoolStandardInput();
