#include "apps/vexa/Commands.h"

namespace vexa::cli {

void InstallOwnDialogs() {}

}  // namespace vexa::cli
