// Libraries the loader must refuse: one of another version, whose table has
// another size, and one without the entry point.
#include <cstdint>

#ifdef VEXA_FAKE_STALE
namespace {
struct OlderTable {
    uint32_t size;
};
const OlderTable kOlder = {sizeof(OlderTable)};
}  // namespace

extern "C" __attribute__((visibility("default"))) const void* vexa_dialogs_table() {
    return &kOlder;
}
#else
extern "C" __attribute__((visibility("default"))) int vexa_dialogs_something_else() { return 0; }
#endif
