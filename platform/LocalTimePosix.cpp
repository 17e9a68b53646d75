/*
 * Takes the offset from the tm_gmtoff field that localtime_r fills in.
 */
#include "platform/LocalTime.h"

namespace vexa {

bool LocalTimeAt(std::time_t instant, std::tm& out, long& eastSeconds) {
    if (!localtime_r(&instant, &out)) return false;
    eastSeconds = out.tm_gmtoff;
    return true;
}

}  // namespace vexa
