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
// start. Meanwhile, and whenever no valid unit has come for ten seconds, the
// status is 0 and the position stays as it was.
uint32_t ReceiverThreadProc(CGpsReceiver* receiver);

}  // namespace vexa
