/*
 * Readies the shared receiver record for a run and copies a consistent view of it out for display.
 * PrepareRun takes over the configuration, which places the start position in both the reported
 * and the candidate coordinates, then clears what the last run left through Reset. Neither takes
 * the lock, so both must finish before a worker starts. TakeSnapshot does take it and may run
 * beside the worker.
 */
#include "receiver/GpsReceiver.h"

#include <cstring>
#include <limits>
#include <mutex>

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
    linkCommand = LinkNone;
    ackPending = 0;
    satellitesN = 0;
    satellitesE = 0;
    satellitesV = 0;
    positionAcquired = 0;
    stateSavePending = 0;
    lineBaud = 0;
    timeFraction = 0.0;
    hdop = vdop = pdop = 0.0;
    satellitesInUse = 0;
    // Zero is itself a quality a GGA sentence can report, so -1 marks none read.
    fixQuality = -1;
    // Zero is a genuine separation or variation; NaN keeps "unsaid" apart from it.
    geoidSeparation = magneticVariation = std::numeric_limits<double>::quiet_NaN();
    sky.count = 0;
}

// Writes `size` + 1 bytes, so `size` must leave out the terminator: with size 16, "HOME" fills
// four bytes and the other 13 are zeroed.
void CopyWaypointText(char* field, size_t size, std::string_view text) {
    const size_t n = text.size() < size ? text.size() : size;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        field[i] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : ' ';
    }
    std::memset(field + n, 0, size + 1 - n);
}

void TakeOverConfiguration(CGpsReceiver& receiver, const ReceiverConfig& config) {
    receiver.config = config;
    receiver.candidateLatitude = receiver.latitude = config.latitude;
    receiver.candidateLongitude = receiver.longitude = config.longitude;
    receiver.linkDevice = config.deviceIndex;
}

void PrepareRun(CGpsReceiver& receiver, const ReceiverConfig& config) {
    TakeOverConfiguration(receiver, config);
    receiver.Reset();
}

Fix TakeSnapshot(CGpsReceiver& receiver) {
    Fix s;
    std::lock_guard<CCriticalSection> hold(receiver.lock);
    s.status = receiver.status;
    s.latitude = receiver.latitude;
    s.longitude = receiver.longitude;
    s.candidateLatitude = receiver.candidateLatitude;
    s.candidateLongitude = receiver.candidateLongitude;
    s.elevation = receiver.elevation;
    s.speed = receiver.speed;
    s.heading = receiver.heading;
    // The texts come from the receiver; a missing zero must not run on.
    std::memcpy(s.gpsDate, receiver.gpsDate, kTextSize);
    std::memcpy(s.gpsTime, receiver.gpsTime, kTextSize);
    s.totalBytes = receiver.totalBytes;
    s.positionAcquired = receiver.positionAcquired;
    s.satellitesV = receiver.satellitesV;
    s.satellitesE = receiver.satellitesE;
    s.satellitesN = receiver.satellitesN;
    s.linkDevice = receiver.linkDevice;
    s.playingLog = receiver.playingLog;
    s.lineBaud = receiver.lineBaud;
    s.timeFraction = receiver.timeFraction;
    s.hdop = receiver.hdop;
    s.vdop = receiver.vdop;
    s.pdop = receiver.pdop;
    s.satellitesInUse = receiver.satellitesInUse;
    s.fixQuality = receiver.fixQuality;
    s.geoidSeparation = receiver.geoidSeparation;
    s.magneticVariation = receiver.magneticVariation;
    s.sky = receiver.sky;
    // A count out of range empties the sky view, so a reader looping up to it stays within
    // kMaxSatellites.
    if (s.sky.count < 0 || s.sky.count > kMaxSatellites) s.sky.count = 0;
    return s;
}

}  // namespace vexa
