// Descriptors 0, 1 and 2 that a program was started without.
#pragma once

// Takes each of standard input, output and error that is closed with a
// descriptor that can be neither read nor written as that stream (the
// writing end of a pipe for input, the reading end for output and error,
// their other ends closed), so that no file the program opens lands there
// and is taken for one of them; reading or writing it fails as a closed
// one does, with EBADF. Not passed on to programs it runs. Call first,
// before anything is opened.
void HoldClosedStandardDescriptors();
