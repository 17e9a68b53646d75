#pragma once
#include <cstdint>

namespace vexa {

class CGpsReceiver;

// The body of the worker thread that owns the serial port for one tracking
// run. The caller sets `threadRunning` before starting it; the worker clears it
// as its very last action. Returns 0.
uint32_t ReceiverThreadProc(CGpsReceiver* receiver);

}  // namespace vexa
