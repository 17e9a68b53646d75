#include "apps/sim/Simulator.h"
#include "apps/vexa/Commands.h"

namespace vexa::cli {

int RunSimulate(int argc, char** argv) { return vexa::sim::RunSimulatorMain(argc, argv); }

}  // namespace vexa::cli
