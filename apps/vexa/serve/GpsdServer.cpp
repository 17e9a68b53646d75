/*
 * Runs a non-blocking TCP server on an event loop: Listen or Adopt supplies the listening socket,
 * Accept registers connections under a number, and Ready passes their events to Flush and Read.
 * Read cuts input into lines for Answer, whose replies leave through Send, SendText and Flush, the
 * path that Publish and PassOn use too. A send can end in Drop, which destroys the client and runs
 * host callbacks, so code that goes on after a send must look the client up again by number.
 */
#include "apps/vexa/serve/GpsdServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

namespace vexa::serve {
namespace {

constexpr size_t kReadChunk = 4096;
constexpr int kPortsTried = 100;
// What a client's output buffer may keep of its capacity once it has all gone
// out; a burst's worth is given back, so that idle clients cost little.
constexpr size_t kKeptCapacity = 4096;

int64_t WallMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string ErrnoText(int error) { return std::strerror(error); }

// The socket address of `address`:`port`; its length, 0 for a null address.
socklen_t SocketAddressOf(const HostAddress& address, uint16_t port, sockaddr_storage& out) {
    out = {};
    if (address.family == HostAddress::Family::IPv4) {
        auto& a = reinterpret_cast<sockaddr_in&>(out);
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        std::memcpy(&a.sin_addr, address.bytes.data(), 4);
        return sizeof a;
    }
    if (address.family == HostAddress::Family::IPv6) {
        auto& a = reinterpret_cast<sockaddr_in6&>(out);
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(port);
        std::memcpy(&a.sin6_addr, address.bytes.data(), 16);
        return sizeof a;
    }
    return 0;
}

// Where `fd` is bound; a null address and port 0 when that is no IP socket.
void BoundTo(int fd, HostAddress& address, uint16_t& port) {
    address = {};
    port = 0;
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    // Asks the kernel for the real port, so that after a Listen on port 0 Port() gives the one
    // that was chosen.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) return;
    if (bound.ss_family == AF_INET) {
        const auto& a = reinterpret_cast<const sockaddr_in&>(bound);
        address.family = HostAddress::Family::IPv4;
        std::memcpy(address.bytes.data(), &a.sin_addr, 4);
        port = ntohs(a.sin_port);
    } else if (bound.ss_family == AF_INET6) {
        const auto& a = reinterpret_cast<const sockaddr_in6&>(bound);
        address.family = HostAddress::Family::IPv6;
        std::memcpy(address.bytes.data(), &a.sin6_addr, 16);
        port = ntohs(a.sin6_port);
    }
}

}  // namespace

HostAddress HostAddress::Loopback() {
    HostAddress a;
    a.family = Family::IPv4;
    a.bytes[0] = 127;
    a.bytes[3] = 1;
    return a;
}

HostAddress HostAddress::FromText(std::string_view text) {
    HostAddress a;
    // inet_pton reads up to a NUL: "127.0.0.1\0junk" is no address.
    if (text.empty() || text.size() > 64 || text.find('\0') != std::string_view::npos) return a;
    const std::string terminated(text);
    const bool v6 = text.find(':') != std::string_view::npos;
    // On failure the bytes are cleared so that the result equals a default HostAddress: operator==
    // compares the bytes as well as the family.
    if (::inet_pton(v6 ? AF_INET6 : AF_INET, terminated.c_str(), a.bytes.data()) == 1)
        a.family = v6 ? Family::IPv6 : Family::IPv4;
    else
        a.bytes = {};
    return a;
}

std::string HostAddress::ToString() const {
    char text[INET6_ADDRSTRLEN] = {};
    if (IsNull() || !::inet_ntop(family == Family::IPv6 ? AF_INET6 : AF_INET, bytes.data(), text, sizeof text))
        return {};
    return text;
}

std::string EndpointText(const HostAddress& address, uint16_t port) {
    const std::string host = address.ToString();
    return (address.family == HostAddress::Family::IPv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

GpsdServer::GpsdServer(IEventLoop& loop, std::string release, ServerLimits limits, ServerClock clock)
    : loop_(loop), release_(std::move(release)), limits_(limits), clock_(std::move(clock)) {
    if (!clock_) {
        clock_ = [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        };
    }
    // Idle clients go first, which may free descriptors, and then a paused Accept gets another
    // try. If resources are still short, it pauses itself again.
    sweep_ = loop_.AddTimer(1000, [this] {
        CloseIdleClients();
        if (acceptPaused_) {
            acceptPaused_ = false;
            loop_.SetWatchEvents(listenWatch_, WatchRead);
        }
    });
}

GpsdServer::~GpsdServer() {
    loop_.RemoveTimer(sweep_);
    // Closed here rather than through Drop, so the host's callbacks don't run while the server is
    // being destroyed.
    for (auto& [id, client] : clients_) {
        loop_.RemoveWatch(client->watch);
        ::close(client->fd);
    }
    if (listener_ >= 0) {
        loop_.RemoveWatch(listenWatch_);
        ::close(listener_);
    }
}

bool GpsdServer::Listen(const HostAddress& address, uint16_t port, bool tryNext, std::string* error) {
    std::string why = "the server listens already";
    if (listener_ < 0 && address.IsNull()) why = "no address to listen on";
    // Zero tries skips the loop and leaves the reason already in `why`. Port 0 gets one try, since
    // the kernel picks a free port itself. With tryNext, 2947 may go on to 3047, but 65500 gets 36
    // tries rather than 101, as the loop stops at 65535.
    const int tries = listener_ >= 0 || address.IsNull() ? 0 : tryNext && port != 0 ? kPortsTried + 1 : 1;
    const bool v6 = address.family == HostAddress::Family::IPv6;
    for (int i = 0; i < tries && port + i <= 65535; ++i) {
        const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            why = ErrnoText(errno);
            break;
        }
        // A restart binds again at once, past the last run's closing connections;
        // and "::" means IPv6 only, as the address says.
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (v6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        sockaddr_storage where{};
        const socklen_t length = SocketAddressOf(address, static_cast<uint16_t>(port + i), where);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&where), length) == 0 && ::listen(fd, SOMAXCONN) == 0) {
            Serve(fd);
            return true;
        }
        const int failed = errno;
        ::close(fd);
        why = ErrnoText(failed);
        // A taken port is the one failure that leads to the next port; another, such as an address
        // this host does not have, ends the search.
        if (failed != EADDRINUSE) break;
    }
    if (error) *error = why;
    return false;
}

bool GpsdServer::Adopt(int descriptor, std::string* error) {
    std::string why;
    int listening = 0;
    socklen_t length = sizeof listening;
    // Accept loops until EAGAIN, so a blocking socket would stall the whole event loop once its
    // queue was empty.
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (listener_ >= 0) why = "the server listens already";
    else if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) != 0) why = ErrnoText(errno);
    else if (::getsockopt(descriptor, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0 || !listening)
        why = "the descriptor is not a listening socket";
    // From here the descriptor is either served or closed, so the caller must not close it after a
    // failure.
    if (why.empty()) {
        ::fcntl(descriptor, F_SETFD, FD_CLOEXEC);
        Serve(descriptor);
        return true;
    }
    ::close(descriptor);
    if (error) *error = why;
    return false;
}

void GpsdServer::Serve(int fd) {
    listener_ = fd;
    BoundTo(fd, address_, port_);
    listenWatch_ = loop_.AddWatch(fd, WatchRead, [this](unsigned) { Accept(); });
}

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

GpsdServer::Client* GpsdServer::Find(ClientId id) {
    const auto it = clients_.find(id);
    return it == clients_.end() ? nullptr : it->second.get();
}

void GpsdServer::SendToWatchers(const std::string& object) {
    // By number, not by pointer: a callback run by one client's drop may
    // drop another.
    std::vector<ClientId> watchers;
    for (const auto& [id, client] : clients_)
        if (Reports(*client)) watchers.push_back(id);
    for (const ClientId id : watchers) Send(id, object);
}

void GpsdServer::ActivateDevice() {
    device_.activated = IsoTimeOfMillis(WallMillis());
    announced_ = true;
    SendToWatchers(DeviceJson(device_));
}

void GpsdServer::DeactivateDevice() {
    if (!active_ || ended_) return;
    // Clearing the flags and the time makes the next reading with status 1 or more a fresh
    // activation: Publish stamps a new time and sends DEVICE again.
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
    for (const auto& [id, client] : clients_) wanted = wanted || WantsUnits(*client);
    // The host hears of a change in the combined answer, not of each client: with two raw
    // watchers, losing one is silent and losing the second reports false. The flag is stored
    // first, so a nested call from the callback sees the new value.
    if (wanted == wantsUnits_) return;
    wantsUnits_ = wanted;
    if (onPassthroughWanted) onPassthroughWanted(wanted);
}

void GpsdServer::PassOn(std::string_view unit) {
    if (ended_) return;
    std::vector<ClientId> takers;
    for (const auto& [id, client] : clients_)
        if (WantsUnits(*client)) takers.push_back(id);
    for (const ClientId id : takers) {
        const Client* client = Find(id);
        if (!client) continue;
        const std::string text = PassthroughText(client->policy, unit);
        if (!text.empty()) SendText(id, text);
    }
}

int GpsdServer::WatcherCount() const {
    int n = 0;
    for (const auto& [id, client] : clients_) n += Reports(*client);
    return n;
}

bool GpsdServer::Reports(const Client& client) const {
    return client.policy.enable && client.policy.json &&
           (client.policy.device.empty() || client.policy.device == device_.path);
}

void GpsdServer::Accept() {
    for (;;) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            // A connection that was reset before it was taken, or a signal.
            if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
            // Out of descriptors or memory: the connection stays queued and the
            // socket ready, so accepting rests until the sweep rather than spin.
            acceptPaused_ = true;
            loop_.SetWatchEvents(listenWatch_, 0);
            return;
        }
        // At the limit, a client that isn't watching makes way. If all of them watch, the new
        // connection is closed instead and the loop goes on, so that the queue drains.
        if (ClientCount() >= limits_.maxClients) {
            if (const ClientId quietest = Quietest()) {
                Drop(quietest);
            } else {
                ::close(fd);
                continue;
            }
        }
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &limits_.socketSendBuffer, sizeof limits_.socketSendBuffer);
        const ClientId id = ++nextId_;
        auto client = std::make_unique<Client>();
        client->fd = fd;
        client->connectedAt = clock_();
        // The handler captures the number, not the Client, so an event that comes after a drop
        // finds nothing, even if the descriptor is in use again.
        client->watch = loop_.AddWatch(fd, WatchRead, [this, id](unsigned ready) { Ready(id, ready); });
        clients_.emplace(id, std::move(client));
        // The client is in the table before the host hears of it, so the count is right. If the
        // callback drops it, Send finds no such number and does nothing.
        if (onClientsChanged) onClientsChanged();
        Send(id, VersionJson(release_));
    }
}

GpsdServer::ClientId GpsdServer::Quietest() const {
    ClientId quietest = 0;
    int64_t since = 0;
    for (const auto& [id, client] : clients_) {
        if (client->policy.enable) continue;
        // Quiet since its last well-formed request, or since connecting if there was none: a
        // silent client that connected at 1000 goes before one that asked at 5000. On equal times
        // the earlier arrival goes.
        const int64_t quietSince = client->lastAsked >= 0 ? client->lastAsked : client->connectedAt;
        if (!quietest || quietSince < since) {
            quietest = id;
            since = quietSince;
        }
    }
    return quietest;
}

void GpsdServer::CloseIdleClients() {
    const int64_t now = clock_();
    // Collected first, because Drop erases from the map being walked. With the default limit, a
    // client that connected at 5000 ms stays at 14999 and goes at 15000; one well-formed request
    // exempts it for good.
    std::vector<ClientId> idle;
    for (const auto& [id, client] : clients_)
        if (client->lastAsked < 0 && now - client->connectedAt >= limits_.idleLimit.count()) idle.push_back(id);
    for (const ClientId id : idle) Drop(id);
}

void GpsdServer::Drop(ClientId id) {
    const auto it = clients_.find(id);
    if (it == clients_.end()) return;
    // It leaves the table before the callbacks run, so they see the new count and a nested Drop of
    // the same number returns at once. The Client is destroyed when this method returns, so
    // callers must not touch their pointer or reference to it afterwards.
    const std::unique_ptr<Client> client = std::move(it->second);
    clients_.erase(it);
    loop_.RemoveWatch(client->watch);
    // What it had not taken yet goes with it.
    ::close(client->fd);
    if (onClientsChanged) onClientsChanged();
    UpdateWanted();
}

bool GpsdServer::Send(ClientId id, const std::string& object) {
    // gpsd ends its lines with CR LF, and its Python client insists on it.
    return SendText(id, object + "\r\n");
}

bool GpsdServer::SendText(ClientId id, std::string_view text) {
    Client* client = Find(id);
    if (!client) return false;
    // Bytes the kernel already took don't count. With the default limit of 65536 and 65000
    // waiting, 536 more bytes still fit, while 537 drop the client.
    const size_t waiting = client->pending.size() - client->sent;
    if (static_cast<int64_t>(waiting + text.size()) > limits_.maxPendingBytes) {
        ++dropped_;
        Drop(id);
        return false;
    }
    client->pending.erase(0, client->sent);
    client->sent = 0;
    client->pending.append(text);
    // Straight to the kernel, without waiting for the loop: a report reaches
    // the first client before the rest are written, and what stays buffered
    // here is only what the kernel would not take.
    return Flush(*client, id);
}

bool GpsdServer::Flush(Client& client, ClientId id) {
    while (client.sent < client.pending.size()) {
        // MSG_NOSIGNAL makes a write to a closed connection fail with EPIPE; SIGPIPE would by
        // default end the process.
        const ssize_t n = ::send(client.fd, client.pending.data() + client.sent, client.pending.size() - client.sent,
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            client.sent += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The kernel's buffer is full: the rest stays in `pending`, and Ready calls Flush
            // again when there is room. `writing` avoids setting the same watch again at each
            // later send.
            if (!client.writing) loop_.SetWatchEvents(client.watch, WatchRead | WatchWrite);
            client.writing = true;
            return true;
        } else {
            Drop(id);  // reset, or gone
            return false;
        }
    }
    if (client.pending.capacity() > kKeptCapacity) std::string().swap(client.pending);
    client.pending.clear();
    client.sent = 0;
    // Left watched for writing, a socket with room would keep reporting itself ready and spin the
    // loop.
    if (client.writing) loop_.SetWatchEvents(client.watch, WatchRead);
    client.writing = false;
    return true;
}

void GpsdServer::Ready(ClientId id, unsigned events) {
    if (events & WatchWrite) {
        Client* client = Find(id);
        if (!client || !Flush(*client, id)) return;
    }
    if (events & WatchRead) Read(id);
}

void GpsdServer::Read(ClientId id) {
    Client* client = Find(id);
    if (!client) return;
    // One chunk a turn, so that a client that floods takes its turn with the rest.
    char chunk[kReadChunk];
    ssize_t n;
    do n = ::recv(client->fd, chunk, sizeof chunk, MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
        Drop(id);  // closed, or reset
        return;
    }
    for (ssize_t i = 0; i < n; ++i) {
        const char c = chunk[i];
        if (c == '\n') {
            const bool skipped = client->skipping;
            client->skipping = false;
            // Moved out of the client first, since Answer may destroy the client while the text is
            // still in use.
            const std::string line = std::move(client->line);
            client->line.clear();
            // An overlong line had its error when the limit was passed, so its newline just ends
            // the skipping. After an answer the pointer is fetched again, and the rest of the
            // chunk is abandoned if the client has gone.
            if (!skipped && (!Answer(id, line) || !(client = Find(id)))) return;
        } else if (client->skipping) {
            continue;
        } else if (client->line.size() >= kMaxRequestLine) {
            // A line of exactly kMaxRequestLine characters still passes. One more brings a single
            // error, and the rest up to the newline is ignored, even when it arrives in later
            // chunks.
            client->line.clear();
            client->skipping = true;
            if (!Send(id, ErrorJson("Request too long: lines are limited to " + std::to_string(kMaxRequestLine) +
                                    " characters")) ||
                !(client = Find(id)))
                return;
        } else {
            client->line += c;
        }
    }
}

bool GpsdServer::Answer(ClientId id, std::string_view line) {
    for (const Request& r : ParseRequestLine(line)) {
        Client* client = Find(id);
        if (!client) return false;
        // Malformed requests don't count, so a client that sends nothing else is still closed as
        // idle.
        if (r.kind != Request::Kind::Error) client->lastAsked = clock_();
        bool sent = true;
        switch (r.kind) {
        case Request::Kind::Version: sent = Send(id, VersionJson(release_)); break;
        case Request::Kind::Devices: sent = Send(id, DevicesJson(device_)); break;
        case Request::Kind::Device: sent = Send(id, DeviceJson(device_)); break;
        case Request::Kind::Poll:
            sent = Send(id, PollJson(last_, device_, active_ && !ended_, WallMillis(), climb_));
            break;
        case Request::Kind::Watch:
            if (r.hasArgument) {
                WatchPolicy& p = client->policy;
                p.enable = r.enable.value_or(true);
                // Fields left out keep their earlier value. Once nmea is on, a plain enable keeps
                // it and turns json on as well, while a request that names nmea or raw but not
                // json leaves json as it was.
                if (r.nmea) p.nmea = *r.nmea;
                if (r.raw) p.raw = *r.raw;
                if (r.json) p.json = *r.json;
                else if (p.enable && !r.nmea && !r.raw) p.json = true;  // a plain watch wants the reports
                if (r.device) p.device = *r.device;
                // Copied because UpdateWanted may run a host callback that drops the client, and
                // `p` with it.
                const bool enabled = p.enable;
                UpdateWanted();
                if (enabled) sent = Send(id, DevicesJson(device_));
            }
            // Looked up again: the host heard of the watch and may have dropped it.
            client = Find(id);
            sent = sent && client && Send(id, WatchJson(client->policy));
            break;
        case Request::Kind::Error: sent = Send(id, ErrorJson(r.error)); break;
        }
        if (!sent) return false;
    }
    return Find(id) != nullptr;
}

void GpsdServer::Publish(const Fix& fix) {
    last_ = fix;
    // Done before the early return, so the climb tracker also sees readings that are not reported.
    climb_ = climbs_.Next(fix);
    if (ended_ || fix.status < 1) return;
    if (!active_) {
        active_ = true;
        if (device_.activated.empty()) device_.activated = IsoTimeOfMillis(WallMillis());
        // The receiver first speaks: gpsd tells its watchers of the device then.
        if (!announced_) SendToWatchers(DeviceJson(device_));
        announced_ = true;
    }
    const std::string tpv = TpvJson(fix, device_, climb_);
    const std::string sky = SkyJson(fix, device_);
    std::vector<ClientId> watchers;
    for (const auto& [id, client] : clients_)
        if (Reports(*client)) watchers.push_back(id);
    for (const ClientId id : watchers) {
        // A client dropped for its TPV gets no SKY: it is gone by then.
        if (Send(id, tpv) && !sky.empty()) Send(id, sky);
    }
}

// Connections stay open and requests are still answered, but POLL is told that the device is
// inactive, and Publish, PassOn and DeactivateDevice send nothing.
void GpsdServer::EndReports() { ended_ = true; }

bool ParseListen(std::string_view text, HostAddress& address, uint16_t& port) {
    std::string_view host, portText;
    if (text.starts_with('[')) {
        // In "[::1]:2947" the match is at 4, so the host is the three characters from 1 and the
        // port starts at 6.
        const size_t close = text.find("]:");
        if (close == std::string_view::npos) return false;
        host = text.substr(1, close - 1);
        portText = text.substr(close + 2);
    } else {
        // Splitting at the last colon turns "::1:2947" into "::1" and "2947"; the colons left in
        // the host then refuse it.
        const size_t colon = text.rfind(':');
        if (colon == std::string_view::npos) return false;
        host = text.substr(0, colon);
        portText = text.substr(colon + 1);
        if (host.find(':') != std::string_view::npos) return false;  // IPv6 needs brackets
    }
    int number = 0;
    // The whole text must be a number: from_chars stops at the x of "80x", so `end` falls short.
    // The range is checked before narrowing, or 70000 would become port 4464.
    const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), number);
    if (portText.empty() || ec != std::errc{} || end != portText.data() + portText.size() || number < 0 ||
        number > 65535)
        return false;
    port = static_cast<uint16_t>(number);
    // No name lookup is done: this is the one name understood, and it means IPv4.
    if (host == "localhost") host = "127.0.0.1";
    address = HostAddress::FromText(host);
    return !address.IsNull();
}

}  // namespace vexa::serve
