/*
 * Has the device's table row build its start-up message in a stack buffer, then writes it to the
 * port while RTS is up.
 */
#include "link/LinkStartup.h"

#include <cstdint>

#include "platform/Port.h"
#include "protocols/DeviceTable.h"
#include "receiver/GpsReceiver.h"

namespace vexa {

bool InitializeDevice(CGpsReceiver& receiver) {
    const DeviceInfo* device = FindDevice(receiver.linkDevice);
    bool result = device != nullptr;
    uint8_t message[kStartupCapacity];
    size_t length = device && device->startup ? device->startup(receiver.config, message, sizeof message) : 0;
    IPort* port = receiver.portHandle;
    if (port) port->SetRts(true);
    // A known device with no message (length 0) succeeds unsent; a null port counts as -1 written
    // and fails.
    if (result && length > 0) {
        long written = port ? port->Write(message, length) : -1;
        if (written != static_cast<long>(length)) result = false;
    }
    if (port) port->SetRts(false);
    return result;
}

}  // namespace vexa
