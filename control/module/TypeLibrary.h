#pragma once
// The type library: a machine-readable description of the dispatch interface,
// the event interface and the control class, made from the same table that
// the control dispatches by. JSON, so that any host language can read it.

#include <string>

namespace vexa {

std::string TypeLibraryJson();

}  // namespace vexa
