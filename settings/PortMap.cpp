#include "settings/PortMap.h"

#include <charconv>
#include <cstring>

#include "platform/SerialPort.h"

namespace vexa {

std::string ConfiguredPortPath(int32_t portIndex, const std::filesystem::path& file) {
    if (portIndex < 0) return {};
    char key[16] = "COM";
    char* end = std::to_chars(key + 3, key + sizeof key - 1, static_cast<long>(portIndex) + 1).ptr;
    *end = '\0';
    return profile::GetString("Ports", key, DefaultPortPath(portIndex), kPortPathSize, file);
}

void ResolvePortPath(ReceiverConfig& config, const std::filesystem::path& file) {
    const std::string path = ConfiguredPortPath(config.portIndex, file);
    // GetString keeps within the size given it; the check keeps the copy safe
    // should that ever change.
    const size_t length = path.size() < sizeof config.portPath ? path.size() : 0;
    std::memcpy(config.portPath, path.data(), length);
    config.portPath[length] = '\0';
}

}  // namespace vexa
