#pragma once
// The module object and what registration records. The entry points
// themselves are declared in control/module/vexa32.h.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "control/core/StringTable.h"
#include "control/module/Registry.h"

namespace vexa {

using registry::kMiscStatus;
using registry::kToolboxBitmap;
inline constexpr std::string_view kModuleVersion = "1.0.0.1";

// The module object: one per loaded module, counting the objects and locks
// that keep it from being unloaded.
class CVEXAApp {
public:
    bool InitInstance() { return true; }
    int ExitInstance() { return 0; }

    void ObjectCreated() { ++objects_; }
    void ObjectDestroyed() { --objects_; }
    void Lock(bool lock) { lock ? ++locks_ : --locks_; }
    bool CanUnload() const { return objects_.load() == 0 && locks_.load() <= 0; }

private:
    std::atomic<int32_t> objects_{0};
    std::atomic<int32_t> locks_{0};
};

CVEXAApp& TheApp();

// The loaded module's own file, and the type library beside it.
std::filesystem::path ModulePath();
std::filesystem::path TypeLibraryPath();

}  // namespace vexa
