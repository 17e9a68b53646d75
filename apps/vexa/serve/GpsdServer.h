#pragma once
// A TCP server of gpsd's JSON protocol for one device: it greets each client
// with VERSION, answers its requests, and sends TPV (and SKY) reports of each
// published reading to the clients that watch.
//
// Thread contract: one thread, the one that created it, runs everything
// (accepting, reading, writing) from its Qt event loop; Publish is called on
// it too. Nothing waits for a client: writes go to a bounded buffer per
// client, and a client whose buffer would overflow (it stopped reading, or
// vanished without closing) is dropped. Request lines are bounded as well, so
// memory stays bounded by the number of clients, itself bounded. Nobody can
// hold the table: a client that asks for nothing within its first idleLimit
// is closed, and a full table makes room by closing the client that watches
// nothing and has been quiet longest.

#include <QHostAddress>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "apps/vexa/serve/GpsdJson.h"

class QTcpServer;
class QTcpSocket;

namespace vexa::serve {

// Where to listen, as `--listen` gives it: "127.0.0.1:2947", "[::1]:2947",
// "localhost:0". False on anything else; `address` and `port` may then be
// changed.
bool ParseListen(std::string_view text, QHostAddress& address, uint16_t& port);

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

class GpsdServer : public QObject {
    Q_OBJECT

public:
    GpsdServer(std::string release, ServerLimits limits = {}, QObject* parent = nullptr, ServerClock clock = {});
    ~GpsdServer() override;

    // Listens on `address`:`port` (0: any free port). With `tryNext`, a port
    // that is taken gives way to the next free one of the 100 after it.
    bool Listen(const QHostAddress& address, uint16_t port, bool tryNext, QString* error);
    // Serves a listening socket opened for it (socket activation) instead;
    // the server owns `descriptor` from then on.
    bool Adopt(int descriptor, QString* error);
    QHostAddress Address() const;
    uint16_t Port() const;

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

signals:
    // A client connected or went away.
    void ClientsChanged();
    // WantsPassthrough changed.
    void PassthroughWanted(bool wanted);

private:
    struct Client {
        QTcpSocket* socket = nullptr;
        std::string line;
        bool skipping = false;  // the rest of an overlong line is ignored
        WatchPolicy policy;
        int64_t connectedAt = 0;
        int64_t lastAsked = -1;  // when its last request came; -1 before any
    };

    void Accept();
    void Read(QTcpSocket* socket);
    // False when the client was dropped meanwhile.
    bool Answer(Client& client, std::string_view line);
    bool Send(Client& client, const std::string& object);
    // `text` as it stands, its line ends included.
    bool SendText(Client& client, const std::string& text);
    // The object to every watching client.
    void SendToWatchers(const std::string& object);
    bool WantsUnits(const Client& client) const;
    void UpdateWanted();
    void Drop(QTcpSocket* socket);
    bool Reports(const Client& client) const;
    // The client that watches nothing and has been quiet longest; null when
    // every client watches.
    QTcpSocket* Quietest() const;

    std::string release_;
    ServerLimits limits_;
    ServerClock clock_;
    QTcpServer* server_;
    std::unordered_map<QTcpSocket*, std::unique_ptr<Client>> clients_;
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
