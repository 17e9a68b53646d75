#include <dlfcn.h>
#include <link.h>
#include <signal.h>
#include <unistd.h>

#include <system_error>

#include "platform/Process.h"

namespace vexa {

std::filesystem::path ExecutablePath() {
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : self;
}

std::filesystem::path ModuleFile(const void* address) {
    Dl_info info{};
    link_map* map = nullptr;
    if (!dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP)) return {};
    // The program has no name in its link map, and the one it was started by
    // may be bare or relative.
    if (!map || !map->l_name || !*map->l_name) return ExecutablePath();
    std::error_code ec;
    std::filesystem::path path = std::filesystem::absolute(map->l_name, ec);
    return ec ? std::filesystem::path(map->l_name) : path;
}

void UseBinaryStandardStreams() {}

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

void IgnoreBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

void IgnoreFileSizeLimit() { ::signal(SIGXFSZ, SIG_IGN); }

bool SharedLibrary::Load(const std::filesystem::path& path, std::string& reason) {
    handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_) return true;
    const char* error = ::dlerror();
    reason = error ? error : "cannot be loaded";
    // dlerror names the file too; the caller names it already.
    if (const std::string named = path.string() + ": "; reason.starts_with(named)) reason.erase(0, named.size());
    return false;
}

void* SharedLibrary::Symbol(const char* name) const { return handle_ ? ::dlsym(handle_, name) : nullptr; }

}  // namespace vexa
