#include "apps/vexa/serve/GpsdServer.h"

#include <QDateTime>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <vector>

namespace vexa::serve {
namespace {

constexpr int kReadChunk = 4096;
constexpr int kPortsTried = 100;

}  // namespace

GpsdServer::GpsdServer(std::string release, ServerLimits limits, QObject* parent, ServerClock clock)
    : QObject(parent), release_(std::move(release)), limits_(limits), clock_(std::move(clock)),
      server_(new QTcpServer(this)) {
    if (!clock_) {
        clock_ = [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        };
    }
    connect(server_, &QTcpServer::newConnection, this, &GpsdServer::Accept);
    auto* sweep = new QTimer(this);
    connect(sweep, &QTimer::timeout, this, &GpsdServer::CloseIdleClients);
    sweep->start(1000);
}

GpsdServer::~GpsdServer() {
    for (auto& [socket, client] : clients_) {
        socket->disconnect(this);
        socket->abort();
        delete socket;
    }
}

bool GpsdServer::Listen(const QHostAddress& address, uint16_t port, bool tryNext, QString* error) {
    const int tries = tryNext && port != 0 ? kPortsTried + 1 : 1;
    for (int i = 0; i < tries && port + i <= 65535; ++i) {
        if (server_->listen(address, static_cast<quint16>(port + i))) return true;
        if (server_->serverError() != QAbstractSocket::AddressInUseError) break;
    }
    if (error) *error = server_->errorString();
    return false;
}

QHostAddress GpsdServer::Address() const { return server_->serverAddress(); }

uint16_t GpsdServer::Port() const { return server_->serverPort(); }

void GpsdServer::SetDevice(std::string path, std::string driver) {
    device_.path = std::move(path);
    device_.driver = std::move(driver);
}

void GpsdServer::ActivateDevice() {
    device_.activated = IsoTimeOfMillis(QDateTime::currentMSecsSinceEpoch());
    const std::string device = DeviceJson(device_);
    std::vector<Client*> watchers;
    for (auto& [socket, client] : clients_)
        if (Reports(*client)) watchers.push_back(client.get());
    for (Client* client : watchers) Send(*client, device);
}

int GpsdServer::WatcherCount() const {
    int n = 0;
    for (const auto& [socket, client] : clients_) n += Reports(*client);
    return n;
}

bool GpsdServer::Reports(const Client& client) const {
    return client.policy.enable && client.policy.json &&
           (client.policy.device.empty() || client.policy.device == device_.path);
}

void GpsdServer::Accept() {
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        if (ClientCount() >= limits_.maxClients) {
            if (QTcpSocket* quietest = Quietest()) {
                Drop(quietest);
            } else {
                socket->abort();
                socket->deleteLater();
                continue;
            }
        }
        socket->setReadBufferSize(kReadChunk);
        socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, limits_.socketSendBuffer);
        auto client = std::make_unique<Client>();
        client->socket = socket;
        client->connectedAt = clock_();
        Client& c = *client;
        clients_.emplace(socket, std::move(client));
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Read(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { Drop(socket); });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] { Drop(socket); });
        emit ClientsChanged();
        Send(c, VersionJson(release_));
    }
}

QTcpSocket* GpsdServer::Quietest() const {
    QTcpSocket* quietest = nullptr;
    int64_t since = 0;
    for (const auto& [socket, client] : clients_) {
        if (client->policy.enable) continue;
        const int64_t quietSince = client->lastAsked >= 0 ? client->lastAsked : client->connectedAt;
        if (!quietest || quietSince < since) {
            quietest = socket;
            since = quietSince;
        }
    }
    return quietest;
}

void GpsdServer::CloseIdleClients() {
    const int64_t now = clock_();
    std::vector<QTcpSocket*> idle;
    for (const auto& [socket, client] : clients_)
        if (client->lastAsked < 0 && now - client->connectedAt >= limits_.idleLimit.count()) idle.push_back(socket);
    for (QTcpSocket* socket : idle) Drop(socket);
}

void GpsdServer::Drop(QTcpSocket* socket) {
    auto it = clients_.find(socket);
    if (it == clients_.end()) return;
    clients_.erase(it);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    emit ClientsChanged();
}

bool GpsdServer::Send(Client& client, const std::string& object) {
    const int64_t size = static_cast<int64_t>(object.size()) + 2;
    if (client.socket->bytesToWrite() + size > limits_.maxPendingBytes) {
        ++dropped_;
        Drop(client.socket);
        return false;
    }
    // gpsd ends its lines with CR LF, and its Python client insists on it.
    std::string line = object;
    line += "\r\n";
    QTcpSocket* socket = client.socket;
    socket->write(line.data(), static_cast<qint64>(line.size()));
    // Straight to the kernel, without waiting for the event loop: a report
    // reaches the first client before the rest are written, and what stays
    // buffered here is only what the kernel would not take.
    socket->flush();
    // A failed write drops the client at once (`client` is gone then); the
    // socket itself is deleted later, so its address still names it here.
    return clients_.count(socket) != 0;
}

void GpsdServer::Read(QTcpSocket* socket) {
    char chunk[kReadChunk];
    for (;;) {
        auto it = clients_.find(socket);
        if (it == clients_.end()) return;
        Client& client = *it->second;
        const qint64 n = socket->read(chunk, sizeof chunk);
        if (n <= 0) return;
        for (qint64 i = 0; i < n; ++i) {
            const char c = chunk[i];
            if (c == '\n') {
                const bool skipped = client.skipping;
                client.skipping = false;
                if (!skipped && !Answer(client, client.line)) return;
                client.line.clear();
            } else if (client.skipping) {
                continue;
            } else if (client.line.size() >= kMaxRequestLine) {
                client.line.clear();
                client.skipping = true;
                if (!Send(client, ErrorJson("Request too long: lines are limited to " +
                                            std::to_string(kMaxRequestLine) + " characters")))
                    return;
            } else {
                client.line += c;
            }
        }
    }
}

bool GpsdServer::Answer(Client& client, std::string_view line) {
    for (const Request& r : ParseRequestLine(line)) {
        if (r.kind != Request::Kind::Error) client.lastAsked = clock_();
        bool sent = true;
        switch (r.kind) {
        case Request::Kind::Version: sent = Send(client, VersionJson(release_)); break;
        case Request::Kind::Devices: sent = Send(client, DevicesJson(device_)); break;
        case Request::Kind::Device: sent = Send(client, DeviceJson(device_)); break;
        case Request::Kind::Poll:
            sent = Send(client, PollJson(last_, device_, active_ && !ended_, QDateTime::currentMSecsSinceEpoch(), climb_));
            break;
        case Request::Kind::Watch:
            if (r.hasArgument) {
                WatchPolicy& p = client.policy;
                p.enable = r.enable.value_or(true);
                if (r.json) p.json = *r.json;
                else if (p.enable) p.json = true;  // the only format this server has
                if (r.device) p.device = *r.device;
                if (p.enable) sent = Send(client, DevicesJson(device_));
            }
            sent = sent && Send(client, WatchJson(client.policy));
            break;
        case Request::Kind::Error: sent = Send(client, ErrorJson(r.error)); break;
        }
        if (!sent) return false;
    }
    return true;
}

void GpsdServer::Publish(const Fix& fix) {
    last_ = fix;
    climb_ = climbs_.Next(fix);
    if (ended_ || fix.status < 1) return;
    if (!active_) {
        active_ = true;
        if (device_.activated.empty()) device_.activated = IsoTimeOfMillis(QDateTime::currentMSecsSinceEpoch());
    }
    const std::string tpv = TpvJson(fix, device_, climb_);
    const std::string sky = SkyJson(fix, device_);
    std::vector<Client*> watchers;
    for (auto& [socket, client] : clients_)
        if (Reports(*client)) watchers.push_back(client.get());
    for (Client* client : watchers) {
        // A client dropped for its TPV gets no SKY: it is gone by then.
        if (Send(*client, tpv) && !sky.empty()) Send(*client, sky);
    }
}

void GpsdServer::EndReports() { ended_ = true; }

}  // namespace vexa::serve
