#pragma once

namespace vexa {

class CGpsReceiver;

// Sends the start-up message of the configured receiver type, with RTS raised
// around the write. False when the link may not proceed (an unknown device type
// or a failed write). Worker thread, before its first read.
bool InitializeDevice(CGpsReceiver& receiver);

}  // namespace vexa
