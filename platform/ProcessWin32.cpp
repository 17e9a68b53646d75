/*
 * Answers the process questions through Win32 and the C runtime. Both path queries end in FileOf,
 * which turns a module handle into a path, a null handle standing for the program itself. The
 * signal functions have nothing to do here.
 */
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/Process.h"
#include "platform/UserFile.h"

namespace vexa {

namespace {

std::filesystem::path FileOf(HMODULE module) {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(module, name.data(), static_cast<DWORD>(name.size()));
        if (n == 0) return {};
        // A result that fills the buffer means the path was cut. The size doubles from 260 to 520
        // and so on, and the loop gives up once a buffer of 32768 or more was too small.
        if (n < name.size()) {
            name.resize(n);
            return name;
        }
        // Cut short: try again with room for a long path.
        if (name.size() >= 32768) return {};
        name.resize(name.size() * 2);
    }
}

}  // namespace

std::filesystem::path ExecutablePath() { return FileOf(nullptr); }

std::filesystem::path ModuleFile(const void* address) {
    HMODULE module = nullptr;
    // The lookup adds no reference to the module, so there is no handle to release.
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              static_cast<LPCWSTR>(address), &module))
        return {};
    return FileOf(module);
}

void UseBinaryStandardStreams() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}

bool StandardErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

void IgnoreBrokenPipes() {}

void IgnoreFileSizeLimit() {}

bool SharedLibrary::Load(const std::filesystem::path& path, std::string& reason) {
    handle_ = ::LoadLibraryW(path.c_str());
    if (handle_) return true;
    reason = userfile::Reason(static_cast<int>(::GetLastError()));
    return false;
}

void* SharedLibrary::Symbol(const char* name) const {
    if (!handle_) return nullptr;
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle_), name));
}

}  // namespace vexa
