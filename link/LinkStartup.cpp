#include "link/LinkStartup.h"

#include <cstdint>

#include "platform/Port.h"
#include "protocols/Rockwell.h"
#include "protocols/Sentences.h"
#include "receiver/DeviceTable.h"
#include "receiver/GpsReceiver.h"

namespace vexa {

bool InitializeDevice(CGpsReceiver& receiver) {
    const DeviceInfo* device = FindDevice(receiver.linkDevice);
    bool result = device != nullptr;
    uint8_t message[kSentenceCapacity > kStartupMessageLength ? kSentenceCapacity : kStartupMessageLength];
    size_t length = 0;
    if (device) {
        switch (device->startup) {
            case StartupMessage::Pgrmi:
                length = BuildPgrmiSentence(receiver.config, reinterpret_cast<char*>(message), sizeof message);
                break;
            case StartupMessage::Rockwell201:
                length = BuildStartupMessage201(receiver.config, message);
                break;
            case StartupMessage::None:
                break;
        }
    }
    IPort* port = receiver.portHandle;
    if (port) port->SetRts(true);
    if (result && length > 0) {
        long written = port ? port->Write(message, length) : -1;
        if (written != static_cast<long>(length)) result = false;
    }
    if (port) port->SetRts(false);
    return result;
}

}  // namespace vexa
