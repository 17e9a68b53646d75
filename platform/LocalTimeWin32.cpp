#include "platform/LocalTime.h"

namespace vexa {

bool LocalTimeAt(std::time_t instant, std::tm& out, long& eastSeconds) {
    if (localtime_s(&out, &instant) != 0) return false;
    // The C runtime's tm has no offset: the local reading taken as GMT, less
    // the instant, is it.
    std::tm asGmt = out;
    const std::time_t shifted = _mkgmtime(&asGmt);
    if (shifted == static_cast<std::time_t>(-1)) return false;
    eastSeconds = static_cast<long>(shifted - instant);
    return true;
}

}  // namespace vexa
