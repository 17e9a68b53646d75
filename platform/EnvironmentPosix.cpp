/*
 * Changes the process's environment through setenv and unsetenv; an empty value still counts as
 * set.
 */
#include <cstdlib>

#include "platform/Environment.h"

namespace vexa {

bool SetEnvironment(const std::string& name, const std::string& value) {
    return ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

void UnsetEnvironment(const std::string& name) { ::unsetenv(name.c_str()); }

}  // namespace vexa
