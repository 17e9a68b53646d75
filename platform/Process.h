#pragma once
// What the commands need of the process they run in, the same on every
// platform: their own file, their standard streams, the signals that would
// end them where an error is wanted instead.

#include <filesystem>
#include <string>

namespace vexa {

// The program's own file; empty when the system does not say.
std::filesystem::path ExecutablePath();

// The file of the loaded object, the program or a library, that holds the
// code or data at address: where a library finds what was installed beside
// it. Empty when the system does not say.
std::filesystem::path ModuleFile(const void* address);

// Standard input and output carry bytes as they are: on Windows no "\r\n"
// for "\n", so that output is the same byte for byte everywhere.
void UseBinaryStandardStreams();

bool StandardErrorIsTerminal();

// A write to a closed pipe or socket fails with an error, instead of ending
// the process (POSIX's SIGPIPE; Windows has no such signal).
void IgnoreBrokenPipes();
// A write beyond a file-size limit (ulimit -f) fails with an error, instead
// of ending the process (POSIX's SIGXFSZ; Windows has no such limit).
void IgnoreFileSizeLimit();

// A library loaded at run time, as a host loads a module. It stays loaded for
// the rest of the process: what it registered or started may still run.
class SharedLibrary {
public:
    // False with the system's reason when it cannot be loaded.
    bool Load(const std::filesystem::path& path, std::string& reason);
    // Null when the library has no such symbol or none is loaded.
    void* Symbol(const char* name) const;

private:
    void* handle_ = nullptr;
};

}  // namespace vexa
