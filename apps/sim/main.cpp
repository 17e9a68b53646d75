/*
 * Starts the simulator with the arguments that follow the program name.
 */
#include "apps/sim/Simulator.h"

int main(int argc, char** argv) { return vexa::sim::RunSimulatorMain(argc - 1, argv + 1); }
