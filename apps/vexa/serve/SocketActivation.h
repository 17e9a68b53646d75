#pragma once
// The listening socket a service manager opened for us (systemd's socket
// activation): the manager binds the port, starts `vexa serve` at the first
// connection and hands the socket over as descriptor 3, naming this process
// in LISTEN_PID and the number of descriptors in LISTEN_FDS.

#include <string>

namespace vexa::serve {

// Descriptor 3 when it was handed to this process and is a listening stream
// socket; -1 when nothing was handed over (no LISTEN_FDS, or it names another
// process), or when what was handed over cannot be served, with `error` set.
// The variables are cleared either way, so that nothing started later takes
// them for its own, and the descriptors are marked close-on-exec. Only the
// first descriptor is served; the others are closed and counted in `ignored`.
int TakeActivatedSocket(std::string& error, int& ignored);

}  // namespace vexa::serve
