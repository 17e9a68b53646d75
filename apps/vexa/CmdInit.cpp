#include <cstdio>

#include "apps/vexa/Commands.h"

namespace vexa::cli {

int RunInit(int, char**) {
    std::fprintf(stderr, "vexa init: not built yet\n");
    return 1;
}

}  // namespace vexa::cli
