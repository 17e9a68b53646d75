#include <cstdio>

#include "apps/vexa/Commands.h"

namespace vexa::cli {

int RunDecode(int, char**) {
    std::fprintf(stderr, "vexa decode: not built yet\n");
    return 1;
}

}  // namespace vexa::cli
