// A module with the registration entry points and nothing else, for vexa.exe
// register and unregister: each writes what it was asked into the file that
// VEXA_FAKE_MODULE_LOG names, and fails when VEXA_FAKE_MODULE_FAIL is set.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

int32_t Answer(const char* what) {
    if (const char* log = std::getenv("VEXA_FAKE_MODULE_LOG")) {
        if (std::FILE* file = std::fopen(log, "ab")) {
            std::fprintf(file, "%s\n", what);
            std::fclose(file);
        }
    }
    const char* fail = std::getenv("VEXA_FAKE_MODULE_FAIL");
    return fail && *fail ? static_cast<int32_t>(0x80004005u) : 0;
}

}  // namespace

extern "C" __declspec(dllexport) int32_t DllRegisterServer() { return Answer("register"); }
extern "C" __declspec(dllexport) int32_t DllUnregisterServer() { return Answer("unregister"); }
