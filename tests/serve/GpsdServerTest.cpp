// The server over real loopback sockets, with the test's thread as the
// server's: clients that ask, watch, never read, send overlong lines, or come
// and go by the thousand.

#include <cstring>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "apps/vexa/serve/GpsdServer.h"
#include "platform/qt/QtEventLoop.h"

namespace vexa::serve {
namespace {

using namespace std::chrono_literals;
// Default bound of a wait, chosen to be reached only when something fails; a condition that holds
// ends the wait at once.
constexpr std::chrono::milliseconds kDeadline = 20s;

// Returns whether the condition held. It is evaluated again and again, and once more at the limit,
// so conditions that read from a socket must bear repetition.
bool Pump(const std::function<bool()>& condition, std::chrono::milliseconds limit = kDeadline) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return condition();
        // The server lives on this thread and moves on only while events are processed. The call
        // returns as soon as none are pending, so the loop polls rather than sleeps.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// A plain socket client; every wait runs the server's event loop.
class Client {
public:
    // Connecting needs no running server, because the kernel completes the handshake for the
    // listening socket. A client can therefore be connected before the server has accepted it, or
    // even if it will turn it away.
    explicit Client(uint16_t port, int receiveBuffer = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Has to precede the connect to affect the window that the handshake announces.
        if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) Close();
    }
    ~Client() { Close(); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool Connected() const { return fd_ >= 0; }
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        // Marks the client as closed, so that the destructor does not close the same number a
        // second time after Close or Reset.
        fd_ = -1;
    }
    // Closes with a reset instead of an orderly end.
    void Reset() {
        // Lingering switched on with a time of zero makes close drop unsent data and send a reset,
        // so the server meets an error instead of an end of stream.
        linger l{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        Close();
    }

    bool Send(const std::string& text) {
        size_t done = 0;
        while (done < text.size()) {
            // Sends without blocking and runs the server when the socket is full. A blocking send
            // of a 100 KiB line could wait forever, as the server that must make room is on this
            // thread.
            ssize_t n = ::send(fd_, text.data() + done, text.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) done += static_cast<size_t>(n);
            else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) QCoreApplication::processEvents();
            else return false;
        }
        return true;
    }

    // The next line, without its CR LF; none when the server closed first or
    // the deadline passed.
    std::optional<std::string> Line(std::chrono::milliseconds limit = kDeadline) {
        std::optional<std::string> line;
        // Tries the buffer before the socket, because one read may bring several lines, and again
        // after it, so that a last line is not lost when the connection ends in the same read.
        Pump([&] {
            if (!(line = TakeLine())) {
                Fill();
                line = TakeLine();
            }
            return line.has_value() || closed_;
        }, limit);
        return line;
    }

    // The server ended the connection.
    bool Closed(std::chrono::milliseconds limit = kDeadline) {
        // Throws away what still arrives, since the end of the stream shows up only after all
        // earlier bytes are read. Lines not yet taken are gone after this call.
        return Pump([&] {
            Fill();
            buffer_.clear();
            return closed_;
        }, limit);
    }

private:
    // Empties the socket without waiting; only the event loop, run by the caller's Pump, can bring
    // more.
    void Fill() {
        char chunk[4096];
        for (;;) {
            ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n > 0) buffer_.append(chunk, static_cast<size_t>(n));
            else {
                // An empty socket leaves the client open; an end of stream or another error, such
                // as a reset, marks it closed for good.
                if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) closed_ = true;
                return;
            }
        }
    }
    std::optional<std::string> TakeLine() {
        const size_t end = buffer_.find("\r\n");
        if (end == std::string::npos) return std::nullopt;
        std::string line = buffer_.substr(0, end);
        // The returned line stops before the CR LF, but both characters are removed here, or the
        // next line would be found empty.
        buffer_.erase(0, end + 2);
        return line;
    }

    int fd_ = -1;
    std::string buffer_;
    bool closed_ = false;
};

// A missing line or one that is not JSON becomes an empty object, whose members read as empty
// strings or zeros, so a test fails on its comparison and does not crash.
QJsonObject Json(const std::optional<std::string>& line) {
    if (!line) return {};
    return QJsonDocument::fromJson(QByteArray::fromStdString(*line)).object();
}

// "(nothing)" means that no line came, while an empty text means that a line came without a class,
// such as an NMEA sentence.
std::string ClassOf(const std::optional<std::string>& line) {
    return line ? Json(line)["class"].toString().toStdString() : "(nothing)";
}

// A status of 0 makes a fix that the server does not report; the tests otherwise use the default.
Fix At(double latitude, int32_t status = 3) {
    Fix r;
    r.status = status;
    r.latitude = latitude;
    r.longitude = -71.5;
    std::strcpy(r.gpsDate, "12/25/26");
    std::strcpy(r.gpsTime, "08:30:00");
    return r;
}

// Each test starts with a server of default limits on a free loopback port, and may call Open
// again for other limits. Connect and Watch read off the fixed replies, so the next line a test
// sees is the one it is about.
class ServeServer : public ::testing::Test {
protected:
    void SetUp() override { Open({}); }

    // Replaces the server, so a test has to call it before connecting its clients. A failed ASSERT
    // here returns from Open only, not from a test that called it.
    void Open(ServerLimits limits) {
        // The test's own clock, which moves only when the test says.
        server_.reset();
        // The lambda reads `now_` at every call, so assigning to it moves the server's time at
        // once. The unit is milliseconds.
        server_ = std::make_unique<GpsdServer>(loop_, "vexa test", limits, [this] { return now_; });
        std::string error;
        ASSERT_TRUE(server_->Listen(HostAddress::Loopback(), 0, false, &error)) << error;
        Device device;
        device.path = "/dev/pts/9";
        device.driver = "NMEA0183";
        device.subtype = "generic NMEA";
        server_->SetDevice(device);
    }

    // A client past its greeting.
    std::unique_ptr<Client> Connect(int receiveBuffer = 0) {
        // Waiting for the greeting proves that the server has accepted the client and made room
        // for it if needed, so tests of the table's order can rely on who came first.
        auto c = std::make_unique<Client>(server_->Port(), receiveBuffer);
        EXPECT_TRUE(c->Connected());
        // EXPECT rather than ASSERT, because an ASSERT returns without a value and so works only
        // in void functions.
        EXPECT_EQ(ClassOf(c->Line()), "VERSION");
        return c;
    }

    // Takes both replies, DEVICES and then WATCH, off the connection; a report published
    // afterwards is the next thing to read.
    void Watch(Client& c, const std::string& argument = "{\"enable\":true,\"json\":true}") {
        ASSERT_TRUE(c.Send("?WATCH=" + argument + ";\n"));
        EXPECT_EQ(ClassOf(c.Line()), "DEVICES");
        EXPECT_EQ(ClassOf(c.Line()), "WATCH");
    }

    // The next report, past the DEVICE that the receiver's first words send.
    static std::optional<std::string> Report(Client& c) {
        std::optional<std::string> line = c.Line();
        // That DEVICE comes before the first report only, so both forms are accepted and the
        // caller need not know whether the receiver was already active.
        return ClassOf(line) == "DEVICE" ? c.Line() : line;
    }

    // Declared before the server because members are destroyed in reverse order: the loop must
    // still exist while the server is torn down.
    QtEventLoop loop_;
    std::unique_ptr<GpsdServer> server_;
    int64_t now_ = 0;
};

TEST_F(ServeServer, AnswersEachRequestAsGpsdDoes) {
    struct {
        std::string request;
        std::vector<std::string> classes;
        const char* messagePart;  // of the last, an ERROR
    } const cases[] = {
        {"?VERSION;", {"VERSION"}, nullptr},
        {"?DEVICES;", {"DEVICES"}, nullptr},
        {"?DEVICE;", {"DEVICE"}, nullptr},
        {"?WATCH;", {"WATCH"}, nullptr},
        {"?POLL;", {"POLL"}, nullptr},
        {"?VERSION;?POLL;", {"VERSION", "POLL"}, nullptr},
        {"?WATCH={\"enable\":true,\"json\":true};", {"DEVICES", "WATCH"}, nullptr},
        {"?WATCH={\"enable\":false};", {"WATCH"}, nullptr},
        {"?FOO;", {"ERROR"}, "Unrecognized request"},
        {"{\"class\":\"WATCH\"}", {"ERROR"}, "Unrecognized request"},
        {"?WATCH={\"enable\":tru};", {"ERROR"}, "malformed JSON"},
        {"?WATCH={\"enable\":true", {"ERROR"}, "not a JSON object"},
        {"?POLL;?FOO;?VERSION;", {"POLL", "ERROR"}, "?FOO"},
        {"\xff\xfe\x01garbage", {"ERROR"}, "Unrecognized request"},
    };
    // All cases share one connection and run in order, so the watch that one case switches on is
    // switched off by the next. An error ends its line: after "?POLL;?FOO;?VERSION;" come POLL and
    // ERROR, but no VERSION.
    auto c = Connect();
    for (const auto& k : cases) {
        ASSERT_TRUE(c->Send(k.request + "\r\n"));
        std::optional<std::string> last;
        // Reads just as many lines as the case names. A surplus answer would surface as the first
        // line of the next case.
        for (const std::string& expected : k.classes) {
            last = c->Line();
            EXPECT_EQ(ClassOf(last), expected) << k.request;
        }
        if (k.messagePart) {
            EXPECT_NE(last.value_or("").find(k.messagePart), std::string::npos)
                << k.request << ": " << last.value_or("(nothing)");
        }
    }
    // Nothing more came than each case expected.
    ASSERT_TRUE(c->Send("?VERSION;\n"));
    EXPECT_EQ(ClassOf(c->Line()), "VERSION");
}

TEST_F(ServeServer, ReportsToWatchersOnly) {
    auto watcher = Connect();
    auto other = Connect();
    auto elsewhere = Connect();
    Watch(*watcher);
    // Watching a device other than the server's own does not count as watching here, hence one
    // watcher and not two.
    Watch(*elsewhere, "{\"enable\":true,\"json\":true,\"device\":\"/dev/other\"}");
    EXPECT_EQ(server_->WatcherCount(), 1);

    server_->Publish(At(42.5, 0));  // no data yet: nothing to report
    server_->Publish(At(42.6));
    // The receiver's first words activate it, as gpsd tells its watchers.
    QJsonObject activated = Json(watcher->Line());
    // Nothing came before this line, which shows that the fix with status 0 was neither reported
    // nor taken as activating the device.
    EXPECT_EQ(activated["class"].toString(), "DEVICE");
    EXPECT_FALSE(activated["activated"].toString().isEmpty());
    QJsonObject tpv = Json(watcher->Line());
    EXPECT_EQ(tpv["class"].toString(), "TPV");
    EXPECT_EQ(tpv["device"].toString(), "/dev/pts/9");
    EXPECT_NEAR(tpv["lat"].toDouble(), 42.6, 1e-9);

    ASSERT_TRUE(other->Send("?POLL;\n"));
    QJsonObject poll = Json(other->Line());
    EXPECT_EQ(poll["class"].toString(), "POLL");
    // Counts the one watcher; the client that polls is not watching and is not included.
    EXPECT_EQ(poll["active"].toInt(), 1);
    EXPECT_NEAR(poll["tpv"].toArray()[0].toObject()["lat"].toDouble(), 42.6, 1e-9);
    ASSERT_TRUE(other->Send("?DEVICES;\n"));
    EXPECT_FALSE(Json(other->Line())["devices"].toArray()[0].toObject()["activated"].toString().isEmpty());
    for (Client* c : {other.get(), elsewhere.get()}) {
        // Replies and reports share one stream in order, so a report sent to these clients by
        // mistake would be read here in place of VERSION. This needs no waiting for something not
        // to arrive.
        ASSERT_TRUE(c->Send("?VERSION;\n"));
        EXPECT_EQ(ClassOf(c->Line()), "VERSION") << "a client that does not watch got a report";
    }

    Fix channels = At(42.7);
    // With channels reported, the one fix yields two messages, TPV and then SKY. The two satellite
    // counts differ, so that `uSat` shows which of them it takes: 5, not 8.
    channels.channelsReported = 1;
    channels.satellitesV = 8;
    channels.satellitesN = 5;
    server_->Publish(channels);
    EXPECT_EQ(ClassOf(watcher->Line()), "TPV");
    QJsonObject sky = Json(watcher->Line());
    EXPECT_EQ(sky["class"].toString(), "SKY");
    EXPECT_EQ(sky["uSat"].toInt(), 5);

    ASSERT_TRUE(watcher->Send("?WATCH={\"enable\":false};\n"));
    EXPECT_FALSE(Json(watcher->Line())["enable"].toBool());
    server_->Publish(At(42.8));
    server_->EndReports();
    server_->Publish(At(42.9));
    // Works as a marker after the three calls above: any report they had sent would come out
    // before the POLL.
    ASSERT_TRUE(watcher->Send("?POLL;\n"));
    poll = Json(watcher->Line());
    EXPECT_EQ(poll["class"].toString(), "POLL") << "a report came after the watch ended";
    EXPECT_EQ(poll["active"].toInt(), 0);
}

TEST_F(ServeServer, SkipsAnOverlongLineWithAnError) {
    auto c = Connect();
    auto other = Connect();
    // The "?VERSION;" belongs to the overlong line, as no line end comes before it, and must be
    // skipped with it. The "?POLL;" after the line end is the first request to be answered.
    ASSERT_TRUE(c->Send(std::string(100 * 1024, 'A') + "?VERSION;\n?POLL;\n"));
    std::optional<std::string> error = c->Line();
    EXPECT_EQ(ClassOf(error), "ERROR");
    EXPECT_NE(error.value_or("").find("too long"), std::string::npos);
    EXPECT_EQ(ClassOf(c->Line()), "POLL") << "the rest of the long line was not skipped";
    // A line just within the bound is read.
    ASSERT_TRUE(c->Send("?VERSION;" + std::string(kMaxRequestLine - 9, ' ') + "\n"));
    EXPECT_EQ(ClassOf(c->Line()), "VERSION");
    ASSERT_TRUE(other->Send("?VERSION;\n"));
    EXPECT_EQ(ClassOf(other->Line()), "VERSION");
}

TEST_F(ServeServer, OutlivesAThousandConnectionsOpenedAndDropped) {
    auto watcher = Connect();
    Watch(*watcher);
    for (int i = 0; i < 1000; ++i) {
        Client c(server_->Port());
        ASSERT_TRUE(c.Connected()) << i;
        // By the remainder of 3 a client stays silent, sends requests, or sends 3000 bytes without
        // a line end; odd ones then reset and even ones close in order. All six combinations
        // occur: 1 asks and resets, 4 asks and closes.
        if (i % 3 == 1) c.Send("?WATCH={\"enable\":true};?POLL;\n");
        if (i % 3 == 2) c.Send(std::string(3000, 'x'));
        if (i % 2) c.Reset();
        // Runs the server only at every tenth client, so most are already gone when it accepts
        // them.
        if (i % 10 == 0) QCoreApplication::processEvents();
    }
    ASSERT_TRUE(Pump([&] { return server_->ClientCount() == 1; })) << server_->ClientCount() << " clients left";
    server_->Publish(At(42.5));
    EXPECT_EQ(ClassOf(Report(*watcher)), "TPV");
}

TEST_F(ServeServer, DropsAClientThatNeverReadsAndKeepsServingTheOthers) {
    // Low bounds keep the test short: little fits in the kernel's buffers, and 4096 waiting bytes
    // are enough to be dropped.
    Open({.maxClients = 8, .maxPendingBytes = 4096, .socketSendBuffer = 4096});
    auto sleeper = Connect(1024);
    Watch(*sleeper);
    auto reader = Connect();
    Watch(*reader);
    int published = 0;
    // Each report goes out once the reader has the one before: the sleeper's
    // backlog alone grows, until it passes its bound.
    while (server_->DroppedCount() == 0 && published < 100000) {
        server_->Publish(At(10 + published * 1e-5));
        ++published;
        // Only the first report follows a DEVICE. Later ones are read directly, so an unexpected
        // DEVICE would fail the test.
        std::optional<std::string> line = published == 1 ? Report(*reader) : reader->Line();
        ASSERT_EQ(ClassOf(line), "TPV") << "report " << published;
        // The tolerance is far below the step of 0.00001 between reports, so one that is skipped
        // or repeated is noticed.
        ASSERT_NEAR(Json(line)["lat"].toDouble(), 10 + (published - 1) * 1e-5, 1e-9);
    }
    // Also catches the loop having stopped at its limit of 100000 reports without a drop.
    EXPECT_EQ(server_->DroppedCount(), 1);
    EXPECT_TRUE(sleeper->Closed());
    EXPECT_TRUE(Pump([&] { return server_->ClientCount() == 1; }));
    server_->Publish(At(20));
    EXPECT_NEAR(Json(reader->Line())["lat"].toDouble(), 20, 1e-9);
}

TEST_F(ServeServer, ClosesAClientThatAsksForNothingWithinTenSeconds) {
    auto silent = Connect();
    auto asking = Connect();
    auto watcher = Connect();
    auto garbage = Connect();
    ASSERT_TRUE(asking->Send("?VERSION;\n"));
    EXPECT_EQ(ClassOf(asking->Line()), "VERSION");
    Watch(*watcher);
    ASSERT_TRUE(garbage->Send("?FOO;\n"));  // an error is no request
    EXPECT_EQ(ClassOf(garbage->Line()), "ERROR");
    // All four clients came at time 0. At 9999 the ten seconds are not yet over, at 10000 they
    // are: the bound itself already counts as too long.
    now_ = 9999;
    // Called directly, so the result depends on `now_` alone and not on when a timer fires.
    server_->CloseIdleClients();
    EXPECT_EQ(server_->ClientCount(), 4);
    now_ = 10000;
    server_->CloseIdleClients();
    EXPECT_TRUE(silent->Closed());
    EXPECT_TRUE(garbage->Closed());
    // Left are the one that asked and the one that watches; the client whose only line was an
    // error went with the silent one.
    EXPECT_EQ(server_->ClientCount(), 2);
    // Those that asked stay, long after.
    now_ = 3600 * 1000;
    server_->CloseIdleClients();
    ASSERT_TRUE(asking->Send("?POLL;\n"));
    EXPECT_EQ(ClassOf(asking->Line()), "POLL");
    server_->Publish(At(42.5));
    EXPECT_EQ(ClassOf(Report(*watcher)), "TPV");
}

TEST_F(ServeServer, AFullTableClosesTheQuietestClientThatWatchesNothing) {
    Open({.maxClients = 3});
    auto watcher = Connect();
    Watch(*watcher);
    // The clock moves between the connections so that no two clients are equally quiet: the
    // watcher dates from 0, `quiet` from 1 and `polling` from 2.
    now_ = 1;
    auto quiet = Connect();
    now_ = 2;
    auto polling = Connect();
    now_ = 5;
    ASSERT_TRUE(polling->Send("?POLL;\n"));
    EXPECT_EQ(ClassOf(polling->Line()), "POLL");
    now_ = 6;
    // The table of three is full, so someone must go. The watcher is the oldest but exempt;
    // `quiet` was last heard at 1 and `polling` at 5, so `quiet` is closed.
    auto newcomer = Connect();
    EXPECT_TRUE(quiet->Closed());
    EXPECT_EQ(server_->ClientCount(), 3);
    // The poller asked at 5, the newcomer came at 6: the poller has been quiet
    // longer.
    now_ = 7;
    auto another = Connect();
    EXPECT_TRUE(polling->Closed());
    ASSERT_TRUE(newcomer->Send("?VERSION;\n"));
    EXPECT_EQ(ClassOf(newcomer->Line()), "VERSION");
    server_->Publish(At(42.5));
    EXPECT_EQ(ClassOf(Report(*watcher)), "TPV");
}

TEST_F(ServeServer, TurnsAwayClientsBeyondItsLimitWhenAllWatch) {
    Open({.maxClients = 3});
    auto a = Connect(), b = Connect(), c = Connect();
    for (Client* w : {a.get(), b.get(), c.get()}) Watch(*w);
    // Made without Connect, which would expect a greeting. The connection itself succeeds in the
    // kernel, and the server then closes it.
    Client d(server_->Port());
    EXPECT_TRUE(d.Closed());
    a.reset();
    // The server has to notice the departure first; until then the table counts as full and the
    // next client would be turned away.
    EXPECT_TRUE(Pump([&] { return server_->ClientCount() == 2; }));
    auto e = Connect();
    ASSERT_TRUE(b->Send("?VERSION;\n"));
    EXPECT_EQ(ClassOf(b->Line()), "VERSION");
}

TEST_F(ServeServer, PassesUnitsOnToTheClientsThatAskAndTellsOfTheDevicesLoss) {
    std::vector<bool> wanted;
    // Records each call, so that the test can check the number of changes as well as the last
    // state.
    server_->onPassthroughWanted = [&](bool w) { wanted.push_back(w); };
    auto json = Connect();
    Watch(*json);
    auto nmea = Connect();
    ASSERT_TRUE(nmea->Send("?WATCH={\"nmea\":true};\n"));
    EXPECT_EQ(ClassOf(nmea->Line()), "DEVICES");
    const QJsonObject watch = Json(nmea->Line());
    EXPECT_TRUE(watch["nmea"].toBool());
    EXPECT_FALSE(watch["json"].toBool()) << "a client that asked for sentences gets no reports";
    EXPECT_EQ(wanted, std::vector<bool>{true});
    EXPECT_TRUE(server_->WantsPassthrough());
    auto hex = Connect();
    // A second client that wants units brings no second call: the list checked at the end holds a
    // single true.
    Watch(*hex, "{\"raw\":1}");

    server_->PassOn("$GPGGA,1*00\r\n");
    // The length is given because these two bytes are binary data, not text. Only the client with
    // "raw" set to 1 gets them, as the hexadecimal digits "ff81"; sentences reach both clients
    // unchanged.
    server_->PassOn(std::string("\xff\x81", 2));
    EXPECT_EQ(nmea->Line(), "$GPGGA,1*00");
    EXPECT_EQ(hex->Line(), "$GPGGA,1*00");
    EXPECT_EQ(hex->Line(), "ff81");
    server_->Publish(At(42.6));
    EXPECT_EQ(ClassOf(json->Line()), "DEVICE");
    EXPECT_EQ(ClassOf(json->Line()), "TPV");
    // Lost: its DEVICE says so, and the next words activate it again.
    server_->DeactivateDevice();
    QJsonObject lost = Json(json->Line());
    EXPECT_EQ(lost["class"].toString(), "DEVICE");
    // The fallback of -1 tells a real 0 from a member that is missing or not a number.
    EXPECT_EQ(lost["activated"].toInt(-1), 0);
    server_->Publish(At(42.7));
    EXPECT_FALSE(Json(json->Line())["activated"].toString().isEmpty());
    EXPECT_EQ(ClassOf(json->Line()), "TPV");
    // The JSON watcher saw no units, the sentence watchers no reports.
    ASSERT_TRUE(nmea->Send("?VERSION;\n"));
    EXPECT_EQ(ClassOf(nmea->Line()), "VERSION");

    ASSERT_TRUE(nmea->Send("?WATCH={\"enable\":false};\n"));
    EXPECT_EQ(ClassOf(nmea->Line()), "WATCH");
    // One of the two clients still wants units, so the answer stays true; it changes only when
    // `hex` has gone as well.
    EXPECT_TRUE(server_->WantsPassthrough());
    hex.reset();
    ASSERT_TRUE(Pump([&] { return !server_->WantsPassthrough(); }));
    EXPECT_EQ(wanted, (std::vector<bool>{true, false}));
}

TEST(ServeListen, TakesTheNextFreePortOnlyWhenAsked) {
    QTcpServer taken;
    // Holds a port for the whole test, so that both servers below ask for one that is certainly in
    // use.
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    const uint16_t port = taken.serverPort();
    QtEventLoop loop;
    GpsdServer exact(loop, "vexa test");
    std::string error;
    // Without leave to move on, a taken port is a failure with a message and no other port is
    // tried.
    EXPECT_FALSE(exact.Listen(HostAddress::Loopback(), port, false, &error));
    EXPECT_FALSE(error.empty());
    GpsdServer next(loop, "vexa test");
    ASSERT_TRUE(next.Listen(HostAddress::Loopback(), port, true, &error)) << error;
    EXPECT_GT(next.Port(), port);
    // The search goes upwards from the port asked for and may end at most 100 above it: for 40000,
    // between 40001 and 40100.
    EXPECT_LE(next.Port(), port + 100);
    EXPECT_EQ(next.Address(), HostAddress::Loopback());
}

}  // namespace
}  // namespace vexa::serve
