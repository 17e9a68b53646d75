#pragma once
#include <cstdint>

namespace vexa {

class CGpsReceiver;

// The body of the worker thread that owns the serial port for one tracking
// run. The caller sets `threadRunning` before starting it; the worker clears it
// as its very last action. Returns 0.
//
// A port that hangs up or fails a read is closed and opened again, at the same
// path, once a second until it is back or Stop; it is then set up as at the
// start, with no transfer pending, and initialised at the last fix of the run
// (else the configured start) and, when the configuration follows the
// computer's clock, at the clock's time then. Meanwhile, and whenever no valid
// unit has come for ten seconds, the status is 0 and the position stays as it
// was.
//
// A posted transfer is served at the top of every pass, before each read,
// however busy the line.
uint32_t ReceiverThreadProc(CGpsReceiver* receiver);

}  // namespace vexa
