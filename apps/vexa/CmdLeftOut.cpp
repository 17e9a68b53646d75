// The commands the Windows build leaves out, which main.cpp neither lists nor
// runs there: a simulated receiver needs pseudo-terminals, and the server
// POSIX sockets. (typelib is left out too: the Windows module carries its
// type library as a resource, not as the JSON file beside it.)

#include <cstdio>

#include "apps/vexa/Commands.h"

namespace vexa::cli {
namespace {

int LeftOut(const char* command) {
    std::fprintf(stderr, "vexa %s: not part of this build\n", command);
    return 2;
}

}  // namespace

int RunDemo(int, char**) { return LeftOut("demo"); }
int RunSimulate(int, char**) { return LeftOut("simulate"); }
int RunPorts(int, char**) { return LeftOut("ports"); }
int RunServe(int, char**) { return LeftOut("serve"); }

}  // namespace vexa::cli
