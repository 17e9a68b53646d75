#include "apps/sim/Simulator.h"
#include "apps/vexa/Args.h"
#include "apps/vexa/Commands.h"

#include <cstdio>
#include <string_view>

namespace vexa::cli {

int RunSimulate(int argc, char** argv) {
    // The simulator reads its own options; the version is the program's.
    for (int i = 0; i < argc; ++i)
        if (std::string_view(argv[i]) == "--version") {
            std::printf("vexa %s\n", kVersion);
            return 0;
        }
    return vexa::sim::RunSimulatorMain(argc, argv, "vexa simulate");
}

}  // namespace vexa::cli
