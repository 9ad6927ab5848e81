// Closed standard descriptors, for the POSIX platform files of the terminal
// layer and of datfile: a program started with 0, 1 or 2 closed would hand
// that number to the next file it opens, which would then receive its output
// or be read as its input.
#pragma once

// Gives 0, 1 and 2 the null device where they are closed. Tells whether
// standard input (0) was closed.
bool FillClosedStandardDescriptors();
