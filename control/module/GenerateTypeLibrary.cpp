// Build step: writes the type library beside the module.
#include <cstdio>

#include "control/module/TypeLibrary.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vexa_typelib_gen OUTPUT\n");
        return 2;
    }
    const std::string json = vexa::TypeLibraryJson();
    FILE* out = std::fopen(argv[1], "wb");
    // The close is checked as well, since buffered bytes may be written only then, and a full disk
    // would otherwise pass for success.
    if (!out || std::fwrite(json.data(), 1, json.size(), out) != json.size() || std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
