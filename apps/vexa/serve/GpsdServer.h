#pragma once
// A TCP server of gpsd's JSON protocol for one device: it greets each client
// with VERSION, answers its requests, and sends TPV (and SKY) reports of each
// published reading to the clients that watch.
//
// Thread contract: everything (accepting, reading, writing, the callbacks)
// runs on the thread of the event loop it is given, and every call is made on
// it too. Nothing waits for a client: writes go to a bounded buffer per
// client, and a client whose buffer would overflow (it stopped reading, or
// vanished without closing) is dropped. Request lines are bounded as well, so
// memory stays bounded by the number of clients, itself bounded. Nobody can
// hold the table: a client that asks for nothing within its first idleLimit
// is closed, and a full table makes room by closing the client that watches
// nothing and has been quiet longest.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "apps/vexa/serve/GpsdJson.h"
#include "platform/EventLoop.h"

namespace vexa::serve {

// An IPv4 or IPv6 address to listen on; a null one before it is set.
struct HostAddress {
    enum class Family : uint8_t { None, IPv4, IPv6 };
    Family family = Family::None;
    std::array<uint8_t, 16> bytes{};  // network order; an IPv4 address in the first four

    static HostAddress Loopback();  // 127.0.0.1
    // A dotted quad ("127.0.0.1") or IPv6's text ("::1"), nothing looser;
    // null for anything else.
    static HostAddress FromText(std::string_view text);
    bool IsNull() const { return family == Family::None; }
    // "127.0.0.1", "::1"; empty for a null address.
    std::string ToString() const;
    friend bool operator==(const HostAddress&, const HostAddress&) = default;
};

// "127.0.0.1:2947", "[::1]:2947": an address and port as `--listen` takes them.
std::string EndpointText(const HostAddress& address, uint16_t port);

// Where to listen, as `--listen` gives it: "127.0.0.1:2947", "[::1]:2947",
// "localhost:0". False on anything else; `address` and `port` may then be
// changed.
bool ParseListen(std::string_view text, HostAddress& address, uint16_t& port);

struct ServerLimits {
    int maxClients = 256;
    // Output waiting for one client, beyond what the kernel holds for it.
    int64_t maxPendingBytes = 64 * 1024;
    // The kernel's send buffer per client; fixed, so that it too is bounded.
    int socketSendBuffer = 64 * 1024;
    // How long a new client may take to send its first request.
    std::chrono::milliseconds idleLimit{10000};
};

// Milliseconds on a clock that never goes back; the steady clock unless a
// test drives its own.
using ServerClock = std::function<int64_t()>;

class GpsdServer {
public:
    GpsdServer(IEventLoop& loop, std::string release, ServerLimits limits = {}, ServerClock clock = {});
    ~GpsdServer();
    GpsdServer(const GpsdServer&) = delete;
    GpsdServer& operator=(const GpsdServer&) = delete;

    // A client connected or went away.
    std::function<void()> onClientsChanged;
    // WantsPassthrough changed.
    std::function<void(bool wanted)> onPassthroughWanted;

    // Listens on `address`:`port` (0: any free port). With `tryNext`, a port
    // that is taken gives way to the next free one of the 100 after it.
    bool Listen(const HostAddress& address, uint16_t port, bool tryNext, std::string* error);
    // Serves a listening socket opened for it (socket activation) instead;
    // the server owns `descriptor` from then on.
    bool Adopt(int descriptor, std::string* error);
    // Where it listens; null, and port 0, when that is no IP socket.
    HostAddress Address() const { return address_; }
    uint16_t Port() const { return port_; }

    // The device the readings come from, as DEVICES and the reports name it;
    // its activation is kept.
    void SetDevice(const Device& device);
    // The line in use, when it is known; bps 0 when not.
    void SetLine(int32_t bps, char parity, int32_t stopBits);
    // The device has appeared (it was not there at the start): its DEVICE,
    // with "activated", goes to the watching clients, as gpsd tells them of a
    // device it found.
    void ActivateDevice();
    // A new reading: kept for POLL, and reported to the watching clients once
    // the source has sent any data (status 1 or more). The first such
    // reading, and the first after DeactivateDevice, also sends them the
    // DEVICE with "activated", unless ActivateDevice just did.
    void Publish(const Fix& fix);
    // The receiver has gone: the watching clients get its DEVICE with
    // "activated":0, as gpsd tells of a device it lost.
    void DeactivateDevice();
    // One unit the receiver sent, as it came, for the clients that watch
    // nmea or raw.
    void PassOn(std::string_view unit);
    // Some client watches nmea or raw.
    bool WantsPassthrough() const { return wantsUnits_; }
    // A newer reading for POLL only, reported with nothing.
    void Keep(const Fix& fix) { last_ = fix; }
    // The source has ended (a log played to its end): no more reports.
    void EndReports();

    // Closes the clients that asked for nothing within idleLimit of
    // connecting; a timer runs it each second.
    void CloseIdleClients();

    int ClientCount() const { return static_cast<int>(clients_.size()); }
    int WatcherCount() const;
    // Clients dropped for not reading their output, since construction.
    int64_t DroppedCount() const { return dropped_; }

private:
    struct Client {
        int fd = -1;
        int watch = 0;
        std::string line;
        bool skipping = false;  // the rest of an overlong line is ignored
        // Written, not yet taken by the kernel: `pending` from `sent` on.
        std::string pending;
        size_t sent = 0;
        bool writing = false;  // watched for room to write the rest
        WatchPolicy policy;
        int64_t connectedAt = 0;
        int64_t lastAsked = -1;  // when its last request came; -1 before any
    };
    // Clients by a number never used again, in the order they came: a
    // descriptor is reused as soon as it is closed, a number is not.
    using ClientId = uint64_t;

    // Serves `fd`, which listens already, from now on.
    void Serve(int fd);
    void Accept();
    void Ready(ClientId id, unsigned events);
    void Read(ClientId id);
    // Hands the kernel what it will take of the client's output; false when
    // the client was dropped for it.
    bool Flush(Client& client, ClientId id);
    // False when the client was dropped meanwhile.
    bool Answer(ClientId id, std::string_view line);
    bool Send(ClientId id, const std::string& object);
    // `text` as it stands, its line ends included.
    bool SendText(ClientId id, std::string_view text);
    // The object to every watching client.
    void SendToWatchers(const std::string& object);
    Client* Find(ClientId id);
    bool WantsUnits(const Client& client) const;
    void UpdateWanted();
    void Drop(ClientId id);
    bool Reports(const Client& client) const;
    // The client that watches nothing and has been quiet longest; 0 when
    // every client watches.
    ClientId Quietest() const;

    IEventLoop& loop_;
    std::string release_;
    ServerLimits limits_;
    ServerClock clock_;
    int listener_ = -1;
    int listenWatch_ = 0;
    bool acceptPaused_ = false;  // out of descriptors: resumed by the sweep
    int sweep_ = 0;
    HostAddress address_;
    uint16_t port_ = 0;
    ClientId nextId_ = 0;
    std::map<ClientId, std::unique_ptr<Client>> clients_;
    Device device_;
    Fix last_;
    ClimbTracker climbs_;
    double climb_ = std::numeric_limits<double>::quiet_NaN();  // of last_
    bool active_ = false;
    bool announced_ = false;  // watchers were told of this activation
    bool wantsUnits_ = false;
    bool ended_ = false;
    int64_t dropped_ = 0;
};

}  // namespace vexa::serve
