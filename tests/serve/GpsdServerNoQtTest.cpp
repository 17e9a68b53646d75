// The server alone, built and linked without Qt and run by a PollLoop, as a
// host without Qt runs it: real TCP clients over IPv4 and IPv6, the exact
// bytes they are sent, a burst held for a client that reads late, and the
// addresses `--listen` takes.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "apps/vexa/serve/GpsdServer.h"
#include "platform/EventLoop.h"

namespace vexa::serve {
namespace {

using namespace std::chrono_literals;
// Upper bound of one Pump, not a delay: a condition that already holds costs nothing, and only a
// wait that fails uses the whole twenty seconds.
constexpr std::chrono::milliseconds kDeadline = 20s;

// Runs `loop` until `condition` holds or the deadline passes.
bool Pump(PollLoop& loop, const std::function<bool()>& condition) {
    // The steady clock keeps a change of the system's time from shortening or stretching the wait.
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return condition();
        // The server shares this thread and gets to run only here, in steps of 10 ms, so the
        // condition must not block.
        loop.ProcessFor(10);
    }
    return true;
}

// A plain socket client of `address`; every wait runs the server's loop.
class Client {
public:
    // The connect blocks, yet needs no run of the loop: the kernel completes the handshake for a
    // listening socket, and the server accepts later, inside a Pump. A failed connect leaves `fd_`
    // at -1, which Connected() reports.
    Client(PollLoop& loop, const HostAddress& address, uint16_t port, int receiveBuffer = 0) : loop_(loop) {
        const bool v6 = address.family == HostAddress::Family::IPv6;
        fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Set before the connect, because the TCP window is agreed on in the handshake. A small
        // buffer makes the kernel hold little for a client that reads late.
        if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in a{};
        sockaddr_in6 a6{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        // Both structures are filled whatever the family, and only the matching one goes to
        // connect. The bytes are copied without conversion, so HostAddress must keep them in
        // network order, an IPv4 address in the first four of at least sixteen.
        std::memcpy(&a.sin_addr, address.bytes.data(), 4);
        a6.sin6_family = AF_INET6;
        a6.sin6_port = htons(port);
        std::memcpy(&a6.sin6_addr, address.bytes.data(), 16);
        const int done = v6 ? ::connect(fd_, reinterpret_cast<sockaddr*>(&a6), sizeof a6)
                            : ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        if (done != 0) Close();
    }
    ~Client() { Close(); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool Connected() const { return fd_ >= 0; }
    // Resetting `fd_` makes a second call harmless: the destructor would otherwise close a number
    // that the process may have given to another descriptor since.
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    bool Send(const std::string& text) {
        // One blocking send, with a short count taken as failure. The server cannot read
        // meanwhile, so this suits only requests that fit the socket buffers. MSG_NOSIGNAL turns a
        // closed peer into a false result instead of a SIGPIPE that ends the test program.
        return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
    }
    // The next line, with its CR LF; none when the server closed first.
    std::optional<std::string> Line() {
        std::optional<std::string> line;
        Pump(loop_, [&] {
            // Lines already buffered go out first, as one read may bring several. The second
            // TakeLine comes before `closed_` is looked at, so a line that arrived together with
            // the end of the connection is still returned.
            if (!(line = TakeLine())) {
                Fill();
                line = TakeLine();
            }
            return line.has_value() || closed_;
        });
        return line;
    }

private:
    // Takes all that has arrived without waiting. A blocking recv would stop the thread that the
    // server needs to send anything.
    void Fill() {
        char chunk[4096];
        for (;;) {
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n > 0) {
                buffer_.append(chunk, static_cast<size_t>(n));
            } else {
                // Zero is the peer's orderly end and EAGAIN just means nothing is there yet; other
                // errors, such as a reset, count as closed too.
                if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) closed_ = true;
                return;
            }
        }
    }
    // An unfinished line stays buffered: from "ab\r\ncd" this returns "ab\r\n" and leaves "cd" for
    // the next Fill to complete.
    std::optional<std::string> TakeLine() {
        const size_t end = buffer_.find("\r\n");
        if (end == std::string::npos) return std::nullopt;
        std::string line = buffer_.substr(0, end + 2);
        buffer_.erase(0, end + 2);
        return line;
    }

    PollLoop& loop_;
    int fd_ = -1;
    std::string buffer_;
    bool closed_ = false;
};

// Parsing with exceptions off yields a value that is no object for bad input, so the caller gets a
// text in parentheses that shows up in the failed comparison instead of a throw.
std::string ClassOf(const std::optional<std::string>& line) {
    if (!line) return "(nothing)";
    const nlohmann::json object = nlohmann::json::parse(*line, nullptr, false);
    return object.is_object() && object.contains("class") && object["class"].is_string()
               ? object["class"].get<std::string>()
               : "(not an object)";
}

// Only the latitude varies, so two calls with the same value give equal fixes. The tests rely on
// this to rebuild the report they expect.
Fix At(double latitude) {
    Fix r;
    r.status = 3;
    r.latitude = latitude;
    r.longitude = -71.5;
    std::strcpy(r.gpsDate, "12/25/26");
    std::strcpy(r.gpsTime, "08:30:00");
    return r;
}

// Given to the server and to TpvJson alike, so that the expected report names the same device as
// the one sent.
Device Pts() {
    Device device;
    device.path = "/dev/pts/9";
    device.driver = "NMEA0183";
    device.subtype = "generic NMEA";
    return device;
}

// Looks at what is mapped into the running process, so a Qt library pulled in by some other
// library is caught as well as one linked directly.
TEST(ServeWithoutQt, MapsNoQtLibrary) {
    std::ifstream maps("/proc/self/maps");
    ASSERT_TRUE(maps);
    std::string line;
    while (std::getline(maps, line)) EXPECT_EQ(line.find("libQt"), std::string::npos) << line;
}

TEST(ServeWithoutQt, ServesClientsOverIpv4AndIpv6ByteForByte) {
    for (const char* host : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(host);
        PollLoop loop;
        GpsdServer server(loop, "vexa test");
        int changes = 0;
        server.onClientsChanged = [&] { ++changes; };
        const HostAddress address = HostAddress::FromText(host);
        std::string error;
        // Port 0 lets the kernel choose a free port, so parallel runs do not collide; Port() then
        // has to tell the real one.
        ASSERT_TRUE(server.Listen(address, 0, false, &error)) << error;
        EXPECT_EQ(server.Address(), address);
        ASSERT_NE(server.Port(), 0);
        server.SetDevice(Pts());

        auto c = std::make_unique<Client>(loop, address, server.Port());
        ASSERT_TRUE(c->Connected());
        // Waiting for the greeting is what runs the loop and lets the server accept, so `changes`
        // can be 1 only after this line.
        EXPECT_EQ(c->Line(), VersionJson("vexa test") + "\r\n");
        EXPECT_EQ(changes, 1);
        ASSERT_TRUE(c->Send("?WATCH={\"enable\":true,\"json\":true};\n"));
        EXPECT_EQ(ClassOf(c->Line()), "DEVICES");
        WatchPolicy watching;
        watching.enable = watching.json = true;
        // The reply must match a policy with just these two fields set and the others at their
        // defaults, byte for byte.
        EXPECT_EQ(c->Line(), WatchJson(watching) + "\r\n");
        EXPECT_EQ(server.WatcherCount(), 1);

        const Fix fix = At(42.5);
        server.Publish(fix);
        // The first report after SetDevice is preceded by a DEVICE message; it has to be read off
        // before the TPV can be compared.
        EXPECT_EQ(ClassOf(c->Line()), "DEVICE");
        EXPECT_EQ(c->Line(), TpvJson(fix, Pts()) + "\r\n");

        c.reset();
        // Closing the client's socket changes nothing in the server until the loop runs and it
        // notices the end.
        EXPECT_TRUE(Pump(loop, [&] { return server.ClientCount() == 0; }));
        EXPECT_EQ(changes, 2);
    }
}

TEST(ServeWithoutQt, HoldsABurstForAClientThatReadsLateAndDeliversItInOrder) {
    PollLoop loop;
    // Small kernel buffers on both ends push the backlog into the server. With 4 MiB allowed, 3000
    // reports may average about 1398 bytes each before the client would be dropped.
    GpsdServer server(loop, "vexa test", {.maxPendingBytes = 4 * 1024 * 1024, .socketSendBuffer = 4096});
    std::string error;
    ASSERT_TRUE(server.Listen(HostAddress::Loopback(), 0, false, &error)) << error;
    server.SetDevice(Pts());
    Client c(loop, HostAddress::Loopback(), server.Port(), 4096);
    ASSERT_EQ(ClassOf(c.Line()), "VERSION");
    ASSERT_TRUE(c.Send("?WATCH={\"enable\":true};\n"));
    ASSERT_EQ(ClassOf(c.Line()), "DEVICES");
    ASSERT_EQ(ClassOf(c.Line()), "WATCH");
    // Far more than the kernel holds for it: the rest waits in the server.
    constexpr int kReports = 3000;
    // Neither the loop nor the client runs between these calls. Latitudes climb from 10 in steps
    // of 0.00001, so a lost, repeated or swapped report cannot match the line expected in its
    // place.
    for (int i = 0; i < kReports; ++i) server.Publish(At(10 + i * 1e-5));
    ASSERT_EQ(ClassOf(c.Line()), "DEVICE");
    for (int i = 0; i < kReports; ++i) {
        const std::optional<std::string> line = c.Line();
        // The same expression as in the publishing loop gives the same double, which allows an
        // exact comparison of text.
        ASSERT_EQ(line, TpvJson(At(10 + i * 1e-5), Pts()) + "\r\n") << "report " << i;
    }
    EXPECT_EQ(server.DroppedCount(), 0);
    EXPECT_EQ(server.ClientCount(), 1);
}

TEST(ServeWithoutQt, TellsTheHostWhenPassthroughIsWanted) {
    PollLoop loop;
    GpsdServer server(loop, "vexa test");
    std::vector<bool> wanted;
    server.onPassthroughWanted = [&](bool w) { wanted.push_back(w); };
    std::string error;
    ASSERT_TRUE(server.Listen(HostAddress::Loopback(), 0, false, &error)) << error;
    server.SetDevice(Pts());
    auto c = std::make_unique<Client>(loop, HostAddress::Loopback(), server.Port());
    ASSERT_EQ(ClassOf(c->Line()), "VERSION");
    ASSERT_TRUE(c->Send("?WATCH={\"nmea\":true};\n"));
    ASSERT_EQ(ClassOf(c->Line()), "DEVICES");
    ASSERT_EQ(ClassOf(c->Line()), "WATCH");
    // Exactly one call so far: neither setting up the server nor the greeting may have triggered
    // it.
    EXPECT_EQ(wanted, std::vector<bool>{true});
    server.PassOn("$GPGGA,1*00\r\n");
    // Passed on as it stands, with its own CR LF and no JSON around it.
    EXPECT_EQ(c->Line(), "$GPGGA,1*00\r\n");
    c.reset();
    EXPECT_TRUE(Pump(loop, [&] { return !server.WantsPassthrough(); }));
    EXPECT_EQ(wanted, (std::vector<bool>{true, false}));
}

TEST(ServeWithoutQt, ServesASocketHandedToIt) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port was left at zero by the initializer, so the kernel picks one, and the server must
    // learn it from the socket.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(fd, 8), 0);
    PollLoop loop;
    GpsdServer server(loop, "vexa test");
    std::string error;
    ASSERT_TRUE(server.Adopt(fd, &error)) << error;
    EXPECT_EQ(server.Address(), HostAddress::Loopback());
    Client c(loop, HostAddress::Loopback(), server.Port());
    EXPECT_EQ(ClassOf(c.Line()), "VERSION");

    // A socket that does not listen is refused, and closed.
    const int plain = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    GpsdServer other(loop, "vexa test");
    EXPECT_FALSE(other.Adopt(plain, &error));
    EXPECT_FALSE(error.empty());
    // F_GETFD fails on a number that is not open, which shows that Adopt closed the socket even
    // though it refused it. Nothing may open a descriptor in between, or the number could be in
    // use again.
    EXPECT_EQ(::fcntl(plain, F_GETFD), -1);
}

TEST(ServeWithoutQt, AcceptsAgainOnceDescriptorsAreFreeAgain) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' own checks read memory through a pipe; with every
    // descriptor taken they report what they could not read as a fault.
    GTEST_SKIP() << "uses up every descriptor, which the sanitizers' checks need";
#endif
    PollLoop loop;
    GpsdServer server(loop, "vexa test");
    std::string error;
    ASSERT_TRUE(server.Listen(HostAddress::Loopback(), 0, false, &error)) << error;
    // The client's socket first; then no descriptor is left for the server's
    // end of the connection.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit tight = saved;
    // The limit is one above the highest number allowed: with `fd` at 12 it becomes 13, and 0 to
    // 12 remain usable.
    tight.rlim_cur = static_cast<rlim_t>(fd + 1);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::vector<int> holes;  // any lower descriptor free would be taken instead
    // dup takes the lowest free number each time and fails once all below the limit are taken.
    for (int hole; (hole = ::dup(fd)) >= 0;) holes.push_back(hole);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(server.Port());
    // Succeeds without a descriptor for the server's end, since the kernel finishes the handshake
    // and queues the connection until someone accepts it.
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    loop.ProcessFor(50);
    EXPECT_EQ(server.ClientCount(), 0);
    // The limit goes back before the checks that follow, which may need descriptors of their own.
    // The holes are duplicates of `fd`, so closing them does not end the connection while `fd` is
    // open.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    for (const int hole : holes) ::close(hole);
    // The connection waited in the queue and is served now.
    EXPECT_TRUE(Pump(loop, [&] { return server.ClientCount() == 1; }));
    char greeting[16] = {};
    // This recv blocks and the loop is not running, so it relies on the greeting having been
    // written by the time the client is counted.
    EXPECT_GT(::recv(fd, greeting, sizeof greeting, 0), 0);
    // The ten characters are the opening brace, the quoted key, the colon and the quote that opens
    // the value. The zeroed buffer makes a shorter read fail the comparison.
    EXPECT_EQ(std::string(greeting, 10), "{\"class\":\"");
    ::close(fd);
}

TEST(ServeListen, TakesTheDocumentedFormsAndNothingLooser) {
    struct {
        // A std::string rather than a pointer, so that the last case can carry a zero byte: its 14
        // characters are 9 of address, the zero and the 4 of "x:80".
        std::string text;
        bool accepted;
        const char* host;  // as printed back
        uint16_t port;
    } const cases[] = {
        {"127.0.0.1:2947", true, "127.0.0.1", 2947},
        {"[::1]:2947", true, "::1", 2947},
        {"localhost:0", true, "127.0.0.1", 0},
        {"0.0.0.0:2947", true, "0.0.0.0", 2947},
        {"[::]:1", true, "::", 1},
        {"[::ffff:10.1.2.3]:80", true, "::ffff:10.1.2.3", 80},
        {"[FE80::A]:80", true, "fe80::a", 80},
        {"127.0.0.1:65535", true, "127.0.0.1", 65535},
        {"somewhere", false, nullptr, 0},
        {"somewhere:80", false, nullptr, 0},
        {"127.0.0.1:65536", false, nullptr, 0},
        {"::1:2947", false, nullptr, 0},
        {"127.0.0.1", false, nullptr, 0},
        {"127.0.0.1:", false, nullptr, 0},
        {"127.0.0.1: 80", false, nullptr, 0},
        {"127.0.0.1:80x", false, nullptr, 0},
        {":80", false, nullptr, 0},
        {"[::1]2947", false, nullptr, 0},
        {"[::1:2947", false, nullptr, 0},
        // The loose forms inet_aton reads: octal, hexadecimal, missing parts.
        {"0127.0.0.1:80", false, nullptr, 0},
        {"0x7f.0.0.1:80", false, nullptr, 0},
        {"127.1:80", false, nullptr, 0},
        {" 127.0.0.1:80", false, nullptr, 0},
        {std::string("127.0.0.1\0x:80", 14), false, nullptr, 0},
    };
    for (const auto& c : cases) {
        HostAddress address;
        // Starts at a value other than 0, so that "localhost:0" passes only if the port is really
        // written.
        uint16_t port = 1;
        EXPECT_EQ(ParseListen(c.text, address, port), c.accepted) << c.text;
        if (!c.accepted) continue;
        EXPECT_EQ(address.ToString(), c.host) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
        HostAddress again;
        uint16_t againPort = 1;
        // What is printed must be readable again. For IPv6 that needs the brackets, as the table
        // refuses "::1:2947".
        EXPECT_TRUE(ParseListen(EndpointText(address, port), again, againPort)) << EndpointText(address, port);
        EXPECT_EQ(again, address);
        EXPECT_EQ(againPort, port);
    }
}

}  // namespace
}  // namespace vexa::serve
