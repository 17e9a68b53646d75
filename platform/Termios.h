#pragma once
// The termios line of a line description (POSIX only).

#include <termios.h>

#include "platform/Port.h"

namespace vexa {

// Turns `t` into the raw line of `settings`: receiver on, modem status
// ignored, no flow control, no parity check on input, DTR and RTS left alone
// on close, reads that never block. False for settings termios cannot express.
bool MakeTermios(const LineSettings& settings, termios& t);

}  // namespace vexa
