#pragma once
// The subcommands of the vexa command. Each takes the arguments after its own
// name and returns the process exit status.

namespace vexa::cli {

int RunDecode(int argc, char** argv);
int RunLink(int argc, char** argv);
int RunSimulate(int argc, char** argv);
int RunInit(int argc, char** argv);
int RunPorts(int argc, char** argv);
// The hosts of the control (built with Qt).
int RunTrack(int argc, char** argv);
int RunMonitor(int argc, char** argv);
int RunPlay(int argc, char** argv);
int RunWaypoints(int argc, char** argv);
int RunDemo(int argc, char** argv);
int RunServe(int argc, char** argv);
int RunRegister(int argc, char** argv);
int RunUnregister(int argc, char** argv);
int RunTypelib(int argc, char** argv);

// Makes the build's own dialogs the ones the commands show: on Windows those
// embedded in vexa.exe; elsewhere nothing, as the dialogs' library is loaded
// when first shown.
void InstallOwnDialogs();

}  // namespace vexa::cli
