#pragma once
// The speed constant a line takes for `baud`: termios's B<baud>.

#include <termios.h>

#define VEXA_LINE_SPEED(baud) B##baud
