// Build step: writes the Windows build's IDL and resource script.
#include <cstdio>
#include <string>

#include "control/module/WindowsResources.h"

namespace {

bool WriteFile(const char* path, const std::string& text) {
    // Binary mode keeps line endings exactly as generated.
    FILE* out = std::fopen(path, "wb");
    bool ok = out && std::fwrite(text.data(), 1, text.size(), out) == text.size();
    // A file that opened is closed even after a short write, and a failed close counts as a failed
    // write.
    if (out && std::fclose(out) != 0) ok = false;
    if (!ok) std::perror(path);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: vexa_winres_gen IDL_OUTPUT RC_OUTPUT\n");
        return 2;
    }
    // The resource script is attempted only once the IDL has been written.
    return WriteFile(argv[1], vexa::InterfaceDefinition()) && WriteFile(argv[2], vexa::ResourceScript()) ? 0 : 1;
}
