#pragma once
// Port names to device paths: section "Ports" of the settings file maps "COM1"
// to "COM4" to the devices a user has (COM1=/dev/ttyUSB0), by default
// /dev/ttyS0 to /dev/ttyS3 (\\.\COM1 to \\.\COM4 on Windows). Looked up
// when a configuration is made; the worker opens the path the configuration
// carries.

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/PrivateProfile.h"
#include "receiver/ReceiverConfig.h"

namespace vexa {

// The device path of port index `portIndex`: key "COM<index + 1>" of section
// "Ports" of `file`, by default DefaultPortPath(portIndex). Empty for a
// negative index, and for a key that is present but empty.
std::string ConfiguredPortPath(int32_t portIndex, const std::filesystem::path& file = profile::SettingsPath());

// Sets `config.portPath` to the configured path of `config.portIndex`. What
// every maker of a configuration does once, before the configuration is used.
void ResolvePortPath(ReceiverConfig& config, const std::filesystem::path& file = profile::SettingsPath());

}  // namespace vexa
