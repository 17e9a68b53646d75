#pragma once
// What the parser targets share: a scratch folder for the readers that take a
// file, and a check that stays in release builds.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace vexa::fuzz {

// Aborts with a message, so that libFuzzer keeps the input: a property that
// does not hold is a finding like a crash.
#define VEXA_FUZZ_CHECK(condition)                                                            \
    do {                                                                                      \
        if (!(condition)) {                                                                   \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                     \
        }                                                                                     \
    } while (0)

// One folder per process, on a memory file system where there is one: the
// readers are run on a real file, and a fuzzing run writes it millions of times.
inline const std::filesystem::path& ScratchFolder() {
    static const std::filesystem::path folder = [] {
        std::error_code ec;
        std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                         ? std::filesystem::path("/dev/shm")
                                         : std::filesystem::temp_directory_path();
        std::string pattern = (base / "vexa-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        static const std::filesystem::path made = pattern;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(made, ignored);
        });
        return made;
    }();
    return folder;
}

// Writes `bytes` as the whole of the scratch file `name` and gives its path.
inline std::filesystem::path WriteScratch(std::string_view name, const uint8_t* bytes, size_t size) {
    const std::filesystem::path path = ScratchFolder() / name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(bytes, 1, size, f) != size) std::abort();
    std::fclose(f);
    return path;
}

inline std::string_view Text(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace vexa::fuzz
