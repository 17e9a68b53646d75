#include "apps/vexa/serve/GpsdServer.h"

#include <QDateTime>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <charconv>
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

bool GpsdServer::Adopt(int descriptor, QString* error) {
    if (server_->setSocketDescriptor(descriptor)) return true;
    if (error) *error = server_->errorString();
    return false;
}

QHostAddress GpsdServer::Address() const { return server_->serverAddress(); }

uint16_t GpsdServer::Port() const { return server_->serverPort(); }

void GpsdServer::SetDevice(const Device& device) {
    const std::string activated = device_.activated;
    device_ = device;
    device_.activated = activated;
}

void GpsdServer::SetLine(int32_t bps, char parity, int32_t stopBits) {
    device_.bps = bps;
    device_.parity = parity;
    device_.stopBits = stopBits;
}

void GpsdServer::SendToWatchers(const std::string& object) {
    std::vector<Client*> watchers;
    for (auto& [socket, client] : clients_)
        if (Reports(*client)) watchers.push_back(client.get());
    for (Client* client : watchers) Send(*client, object);
}

void GpsdServer::ActivateDevice() {
    device_.activated = IsoTimeOfMillis(QDateTime::currentMSecsSinceEpoch());
    announced_ = true;
    SendToWatchers(DeviceJson(device_));
}

void GpsdServer::DeactivateDevice() {
    if (!active_ || ended_) return;
    active_ = false;
    announced_ = false;
    device_.activated.clear();
    SendToWatchers(DeactivatedJson(device_));
}

bool GpsdServer::WantsUnits(const Client& client) const {
    return client.policy.enable && (client.policy.nmea || client.policy.raw > 0) &&
           (client.policy.device.empty() || client.policy.device == device_.path);
}

void GpsdServer::UpdateWanted() {
    bool wanted = false;
    for (const auto& [socket, client] : clients_) wanted = wanted || WantsUnits(*client);
    if (wanted == wantsUnits_) return;
    wantsUnits_ = wanted;
    emit PassthroughWanted(wanted);
}

void GpsdServer::PassOn(std::string_view unit) {
    if (ended_) return;
    std::vector<Client*> takers;
    for (auto& [socket, client] : clients_)
        if (WantsUnits(*client)) takers.push_back(client.get());
    for (Client* client : takers) {
        const std::string text = PassthroughText(client->policy, unit);
        if (!text.empty()) SendText(*client, text);
    }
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
    UpdateWanted();
}

bool GpsdServer::Send(Client& client, const std::string& object) {
    // gpsd ends its lines with CR LF, and its Python client insists on it.
    return SendText(client, object + "\r\n");
}

bool GpsdServer::SendText(Client& client, const std::string& line) {
    const int64_t size = static_cast<int64_t>(line.size());
    if (client.socket->bytesToWrite() + size > limits_.maxPendingBytes) {
        ++dropped_;
        Drop(client.socket);
        return false;
    }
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
                if (r.nmea) p.nmea = *r.nmea;
                if (r.raw) p.raw = *r.raw;
                if (r.json) p.json = *r.json;
                else if (p.enable && !r.nmea && !r.raw) p.json = true;  // a plain watch wants the reports
                if (r.device) p.device = *r.device;
                UpdateWanted();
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
        // The receiver first speaks: gpsd tells its watchers of the device then.
        if (!announced_) SendToWatchers(DeviceJson(device_));
        announced_ = true;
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

bool ParseListen(std::string_view text, QHostAddress& address, uint16_t& port) {
    std::string_view host, portText;
    if (text.starts_with('[')) {
        const size_t close = text.find("]:");
        if (close == std::string_view::npos) return false;
        host = text.substr(1, close - 1);
        portText = text.substr(close + 2);
    } else {
        const size_t colon = text.rfind(':');
        if (colon == std::string_view::npos) return false;
        host = text.substr(0, colon);
        portText = text.substr(colon + 1);
        if (host.find(':') != std::string_view::npos) return false;  // IPv6 needs brackets
    }
    int number = 0;
    const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), number);
    if (portText.empty() || ec != std::errc{} || end != portText.data() + portText.size() || number < 0 ||
        number > 65535)
        return false;
    port = static_cast<uint16_t>(number);
    if (host == "localhost") host = "127.0.0.1";
    return address.setAddress(QString::fromLatin1(host.data(), static_cast<qsizetype>(host.size())));
}

}  // namespace vexa::serve
