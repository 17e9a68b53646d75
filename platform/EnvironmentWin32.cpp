#include <cstdlib>

#include "platform/Environment.h"

namespace vexa {

// The C runtime's copy, which std::getenv reads; an empty value removes a
// variable there, so an empty one cannot be set.
bool SetEnvironment(const std::string& name, const std::string& value) {
    return !value.empty() && ::_putenv_s(name.c_str(), value.c_str()) == 0;
}

void UnsetEnvironment(const std::string& name) { ::_putenv_s(name.c_str(), ""); }

}  // namespace vexa
