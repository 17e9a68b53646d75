#pragma once
// `vexa init` without --auto: runs the Initialize GPS dialog and saves what the
// user accepts. Returns the process exit status.

namespace vexa {

int RunInitDialog(int argc, char** argv);

// Whether the environment names a display (or Qt's offscreen platform), so
// that widgets can be shown; a host without one stays a QCoreApplication.
bool DisplayConfigured();

}  // namespace vexa
