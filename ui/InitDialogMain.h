#pragma once
// `vexa init` without --auto: runs the Initialize GPS dialog and saves what the
// user accepts. Returns the process exit status.

namespace vexa {

int RunInitDialog(int argc, char** argv);

}  // namespace vexa
