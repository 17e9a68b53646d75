/*
 * Clears the receiver's running flag and returns 0 at once.
 */
#include "receiver/ReceiverThread.h"

#include "receiver/GpsReceiver.h"

namespace vexa {

uint32_t ReceiverThreadProc(CGpsReceiver* receiver) {
    receiver->threadRunning = 0;
    return 0;
}

}  // namespace vexa
