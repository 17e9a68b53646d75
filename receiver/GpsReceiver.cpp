#include "receiver/GpsReceiver.h"

namespace vexa {

void CGpsReceiver::Reset() {
    elevation = 0.0;
    heading = 0.0;
    speed = 0.0;
    gpsTime[0] = '\0';
    gpsDate[0] = '\0';
    status = 0;
    totalBytes = 0;
    stopRequested = 0;
    threadRunning = 0;
    inputLength = 0;
    linkCommand = LinkNone;
    ackPending = 0;
    satellitesN = 0;
    satellitesE = 0;
    satellitesV = 0;
    positionAcquired = 0;
    stateSavePending = 0;
}

}  // namespace vexa
