#include <cstdio>

#include "apps/vexa/Commands.h"

namespace vexa::cli {

int RunSimulate(int, char**) {
    std::fprintf(stderr, "vexa simulate: not built yet\n");
    return 1;
}

}  // namespace vexa::cli
