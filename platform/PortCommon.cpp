// What the serial ports of every platform share.
#include <algorithm>

#include "platform/SerialPort.h"

namespace vexa {

std::string_view DescribePortError(PortError error) {
    switch (error) {
        case PortError::None: return "no error";
        case PortError::NotFound: return "no such device";
        case PortError::Busy: return "in use by another program";
        case PortError::Permission: return "permission denied (is the user in group dialout?)";
        case PortError::NotATerminal: return "not a serial device";
        case PortError::Directory: return "a directory, not a serial device";
        case PortError::NoPath: return "no device path given";
        case PortError::Failed: break;
    }
    return "cannot be opened";
}

// A character and a half (start bit, data, parity and stop bits), the gap that
// serial framing takes to end a frame between back-to-back characters; far
// less than the pause between two units of a receiver. Never under half a
// millisecond, so that a scheduler's hiccup on either side does not cut every
// unit up.
std::chrono::nanoseconds QuietGapOf(const LineSettings& settings) {
    const double stop = settings.stopBits == 2 ? 2.0 : settings.stopBits == 3 ? 1.5 : 1.0;
    const double bits = 1.0 + settings.dataBits + (settings.parity == 'N' ? 0.0 : 1.0) + stop;
    const double seconds = settings.baud > 0 ? 1.5 * bits / settings.baud : 0.0;
    return std::max(std::chrono::nanoseconds(500000), std::chrono::nanoseconds(static_cast<int64_t>(seconds * 1e9)));
}

}  // namespace vexa
