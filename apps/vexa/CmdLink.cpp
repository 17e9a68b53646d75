#include <cstdio>

#include "apps/vexa/Commands.h"

namespace vexa::cli {

int RunLink(int, char**) {
    std::fprintf(stderr, "vexa link: not built yet\n");
    return 1;
}

}  // namespace vexa::cli
