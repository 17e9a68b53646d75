/*
 * Answers false for every receiver and leaves the record untouched.
 */
#include "receiver/LinkStartup.h"

namespace vexa {

bool InitializeDevice(CGpsReceiver&) { return false; }

}  // namespace vexa
