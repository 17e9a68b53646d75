#pragma once
// The speed constant a line takes for `baud`: a DCB names the speed itself.

#define VEXA_LINE_SPEED(baud) baud##u
