#pragma once
// The process's environment, which the settings file's location and the
// display check read with std::getenv. Not safe against another thread
// reading or changing the environment at the same time.

#include <string>

namespace vexa {

// Sets `name` to `value`, replacing what it held; false when it cannot be set.
bool SetEnvironment(const std::string& name, const std::string& value);
// Removes `name`; removing one that is not set does nothing.
void UnsetEnvironment(const std::string& name);

}  // namespace vexa
