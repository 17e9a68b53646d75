#pragma once
// The line speed of a receiver whose settings say "auto", found as gpsd hunts
// for it: each usual speed in turn until sentences with good checksums arrive.
// Worker thread, during the start-up of each connection, before the start-up
// message; nothing is sent to the receiver.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "platform/Port.h"

namespace vexa {

struct SpeedSearch {
    // How long one speed is listened to at most: a receiver reporting once a
    // second has sent whole sentences by then.
    std::chrono::milliseconds listen{1500};
    // Bytes heard at one speed without enough good sentences: at a wrong speed
    // a busy receiver is garbage, and the next speed is tried at once.
    size_t byteBudget = 1024;
    int sentencesNeeded = 2;
};

enum class SpeedOutcome {
    Found,       // `baud` is the speed, the port set to it
    Stopped,     // `stop` rose
    PortFailed,  // a read or a line setting failed: the port is gone
};

struct SpeedFound {
    SpeedOutcome outcome = SpeedOutcome::Stopped;
    uint32_t baud = 0;  // the speed found, 0 unless Found
};

// Sets `port` to each speed of SearchedBauds() in turn, keeping the data bits,
// parity and stop bits of `line`, and listens until `sentencesNeeded` NMEA
// sentences with good checksums arrive at one of them; goes round again while
// none does, until `stop` rises. What was heard is dropped, so the decoder
// starts on a clean line.
SpeedFound FindLineSpeed(IPort& port, const LineSettings& line, const std::atomic<int32_t>& stop,
                         const SpeedSearch& search = {});

}  // namespace vexa
