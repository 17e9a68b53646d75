// The worker's calls on the port, in order, over a scripted recording port:
// the DTR and RTS sequence, the line switches of transfers, when a posted
// command is served, the acknowledgement and the failure paths. No timing
// is involved: the script decides what each read brings, and its hook posts
// commands between two reads as the control would.

#include "ScriptSupport.h"
#include "protocols/Codec.h"
#include "protocols/Decoder.h"
#include "protocols/DeviceTable.h"
#include "link/LinkRunner.h"

namespace vexa {
namespace {

using namespace test;

class WorkerScript : public testing::Test {
protected:
    // Runs the worker to its end on the script; the hook must raise
    // stopRequested at some read, or a step must fail.
    void Run() {
        CLinkRunner runner(
            [this](int32_t portIndex) -> std::unique_ptr<IPort> {
                openedIndex = portIndex;
                opened.push_back(SteadyClock::now());
                if (refuseOpen || (opened.size() > 1 && refusedReopens-- > 0)) return nullptr;
                return std::make_unique<ScriptedPort>(script);
            },
            nullptr, timing);
        runner.SetReads(readMode, quickTransfers);
        runner.OnDecoded([this] { ++decodedTold; });
        ASSERT_TRUE(runner.Start(r));
        ASSERT_TRUE(WaitUntil([&] { return r.threadRunning == 0; }))
            << "the worker did not end; transcript so far is unsafe to read";
        runner.Stop();
        transcript = script->Transcript();
        lastFailure = runner.LastFailure();
    }
    void StopAtRead(int n) {
        auto previous = script->onRead;
        script->onRead = [this, n, previous](int read) {
            if (previous) previous(read);
            if (read == n) r.stopRequested = 1;
        };
    }
    std::vector<uint8_t> Packet(int32_t kind, int32_t value) {
        uint8_t buffer[64];
        size_t n = BuildGarminPacket(buffer, kind, value);
        return {buffer, buffer + n};
    }

    SettingsFolder folder;
    TestUi ui;
    CGpsReceiver r;
    std::shared_ptr<Script> script = std::make_shared<Script>();
    bool refuseOpen = false;
    int refusedReopens = 0;  // attempts after the first that find no port
    int32_t openedIndex = -1;
    std::vector<SteadyClock::time_point> opened;  // worker thread; read after Run
    LinkTiming timing{10s, 50ms};
    ReadMode readMode = ReadMode::Window;
    bool quickTransfers = false;
    std::atomic<int> decodedTold{0};
    std::string transcript;
    std::string lastFailure;
};

TEST_F(WorkerScript, RaisesDtrAtStartUpAndLowersItBeforeClosing) {
    Configure(r, DeviceGenericNmea, "4800,8,N,1", 2);
    StopAtRead(1);
    Run();
    EXPECT_EQ(openedIndex, 2);
    EXPECT_EQ(transcript, "TIMEOUTS SET 4800 N 8 1 DTR+ RTS+ RTS- READ 0 DTR- PURGE CLOSE");
    EXPECT_EQ(script->recording.ControlSequence(), "TIMEOUTS SET DTR+ RTS+ RTS- DTR- PURGE");
    EXPECT_TRUE(ui.Messages().empty());
    EXPECT_EQ(r.linkDevice, DeviceGenericNmea);
    EXPECT_EQ(r.portHandle, nullptr);
    EXPECT_EQ(r.lineSetting, 1);
    EXPECT_EQ(lastFailure, "") << "a worker that ended on Stop did not fail";
}

// The start-up message goes out once, between RTS+ and RTS-, for the two
// receivers that take one; the others see RTS move all the same.
TEST_F(WorkerScript, SendsTheStartUpMessageOnceInsideRts) {
    for (int device = 0; device < kDeviceCount; ++device) {
        SCOPED_TRACE(device);
        script = std::make_shared<Script>();
        Configure(r, device, "9600,8,N,1");
        StopAtRead(3);
        Run();
        bool sends = device == DeviceGarmin30 || device == DeviceRockwell;
        EXPECT_EQ(transcript, std::string("TIMEOUTS SET 9600 N 8 1 DTR+ RTS+ ") +
                                  (sends ? "WRITE " : "") +
                                  "RTS- READ 0 READ 0 READ 0 DTR- PURGE CLOSE");
        auto writes = script->recording.Writes();
        ASSERT_EQ(writes.size(), sends ? 1u : 0u);
        if (device == DeviceGarmin30) {
            EXPECT_EQ(std::string(writes[0].begin(), writes[0].end()),
                      "$PGRMI,4230.000,N,07130.000,W,040798,123000*6A\r\n");
        }
        if (device == DeviceRockwell) {
            ASSERT_EQ(writes[0].size(), 72u);
            EXPECT_EQ(writes[0][2], 201);
        }
    }
}

TEST_F(WorkerScript, EndsWithoutAMessageWhenTheDeviceIsUnknown) {
    Configure(r, kDeviceCount, "4800,8,N,1");
    Run();
    EXPECT_EQ(transcript, "TIMEOUTS SET 4800 N 8 1 DTR+ RTS+ RTS- DTR- PURGE CLOSE");
    EXPECT_TRUE(ui.Messages().empty());
    EXPECT_EQ(lastFailure, "The receiver could not be initialized.") << "the host learns it all the same";
}

struct Failure {
    const char* name;
    const char* settings;
    bool refuseOpen;
    bool failTimeouts;
    int failSettingsCall;
    const char* message;
    const char* transcript;
};

class WorkerFailure : public WorkerScript, public testing::WithParamInterface<Failure> {};

TEST_P(WorkerFailure, ShowsItsMessageOnceAndClosesThePort) {
    const Failure& f = GetParam();
    Configure(r, DeviceGarmin45, f.settings);
    refuseOpen = f.refuseOpen;
    script->failTimeouts = f.failTimeouts;
    script->failSettingsCall = f.failSettingsCall;
    Run();
    EXPECT_EQ(transcript, f.transcript);
    ASSERT_EQ(ui.Messages().size(), 1u);
    EXPECT_EQ(ui.Messages()[0], f.message);
    EXPECT_EQ(ui.Icons()[0], MessageIcon::None);  // OK alone, no icon
    EXPECT_EQ(ui.Abandons()[0], &r.stopRequested);
    EXPECT_EQ(r.portHandle, nullptr);
    EXPECT_EQ(lastFailure, f.message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WorkerFailure,
    testing::Values(
        Failure{"NoPort", "4800,8,N,1", true, false, 0, "Can't open specified COM port.", ""},
        Failure{"UnknownParity", "4800,8,X,1", false, false, 0, "Invalid COM settings specified.",
                "DTR- PURGE CLOSE"},
        Failure{"UnknownSpeed", "4801,8,N,1", false, false, 0, "Invalid COM settings specified.",
                "DTR- PURGE CLOSE"},
        Failure{"EmptySettings", "", false, false, 0, "Invalid COM settings specified.",
                "DTR- PURGE CLOSE"},
        // The speed is sought only for a receiver type that may leave it to the line.
        Failure{"AutoWhereTheSpeedIsNotSought", "auto,8,N,1", false, false, 0, "Invalid COM settings specified.",
                "DTR- PURGE CLOSE"},
        Failure{"TimeOuts", "4800,8,N,1", false, true, 0,
                "Can't set timeout information for specified COM port.",
                "TIMEOUTS! DTR- PURGE CLOSE"},
        Failure{"LineRefused", "4800,8,N,1", false, false, 1,
                "Can't change settings on specified COM port.",
                "TIMEOUTS SET 4800 N 8 1! DTR- PURGE CLOSE"}),
    [](const testing::TestParamInfo<Failure>& info) { return info.param.name; });

// Blanks after the commas, as the Initialize dialog accepts them, configure
// the line like the text without them.
TEST_F(WorkerScript, AcceptsBlanksAroundTheSettingsFields) {
    Configure(r, DeviceGarmin45, " 9600, 7, E, 2 ");
    StopAtRead(1);
    Run();
    EXPECT_EQ(transcript, "TIMEOUTS SET 9600 E 7 2 DTR+ RTS+ RTS- READ 0 DTR- PURGE CLOSE");
    EXPECT_TRUE(ui.Messages().empty());
}

constexpr std::string_view kGoodSentence = "$GPGSA,A,3,,,,,,,,,,,,,2.5,1.3,2.1*34\r\n";

// With "auto" the line opens at the first speed of the search, which then
// settles on a speed before the start-up; nothing is written, and the bytes
// heard while seeking are not counted.
TEST_F(WorkerScript, AutoSeeksTheSpeedBeforeTheStartUp) {
    Configure(r, DeviceMultiGnss, "auto,7,E,1");
    const std::string garbage(256, '\x95');
    for (int i = 0; i < 4; ++i) script->Data(garbage);  // the budget of 9600
    script->Data(std::string(kGoodSentence) + std::string(kGoodSentence));
    script->Data(kGoodSentence);
    int32_t baudWhileTracking = -1;
    script->onRead = [&](int read) {
        if (read == 6) baudWhileTracking = r.lineBaud;
    };
    StopAtRead(7);
    Run();
    EXPECT_EQ(transcript,
              "TIMEOUTS SET 9600 E 7 1 DTR+ SET 9600 E 7 1 PURGE READ 256 READ 256 READ 256 READ 256 "
              "SET 4800 E 7 1 PURGE READ 78 RTS+ RTS- READ 39 READ 0 DTR- PURGE CLOSE");
    EXPECT_EQ(baudWhileTracking, 4800);
    EXPECT_EQ(r.totalBytes, 39) << "only what was read at the speed found";
    EXPECT_TRUE(script->recording.Written().empty());
    EXPECT_TRUE(ui.Messages().empty());
    EXPECT_EQ(lastFailure, "");
}

// A port that fails while its speed is sought is a receiver gone, even on the
// first connection: it is opened again and sought again, without a message.
TEST_F(WorkerScript, APortLostWhileTheSpeedIsSoughtIsOpenedAgain) {
    Configure(r, DeviceMultiGnss, "auto,8,N,1");
    script->replies.push_back({-1, {}});
    script->Data(std::string(kGoodSentence) + std::string(kGoodSentence));
    StopAtRead(3);
    Run();
    EXPECT_EQ(transcript,
              "TIMEOUTS SET 9600 N 8 1 DTR+ SET 9600 N 8 1 PURGE READ -1 DTR- PURGE CLOSE "
              "TIMEOUTS SET 9600 N 8 1 DTR+ SET 9600 N 8 1 PURGE READ 78 RTS+ RTS- READ 0 DTR- PURGE CLOSE");
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_TRUE(ui.Messages().empty());
    EXPECT_EQ(lastFailure, "");
}

// Stop while the receiver says nothing valid: the search ends at once and the
// worker with it, as a stop while tracking does.
TEST_F(WorkerScript, StopEndsTheSearch) {
    Configure(r, DeviceMultiGnss, "auto,8,N,1");
    StopAtRead(2);
    Run();
    EXPECT_EQ(transcript, "TIMEOUTS SET 9600 N 8 1 DTR+ SET 9600 N 8 1 PURGE READ 0 READ 0 DTR- PURGE CLOSE");
    EXPECT_EQ(r.lineBaud, 0);
    EXPECT_TRUE(ui.Messages().empty());
    EXPECT_EQ(lastFailure, "") << "a worker that ended on Stop did not fail";
}

struct Transfer {
    const char* name;
    int device;
    int32_t command;
    int32_t packetKind;  // -1: nothing is sent
    int32_t packetValue;
    bool switches;       // the line goes to the transfer settings
    int32_t countAfter;  // waypointCount afterwards
    int32_t cursorAfter; // waypointCursor afterwards
};

class WorkerTransfer : public WorkerScript, public testing::WithParamInterface<Transfer> {};

// A command posted while bytes arrive is served before the next read, busy
// line or not; the switch purges, sends the opening packet, and the return to
// the configured line follows the end of the transfer.
TEST_P(WorkerTransfer, SwitchesTheLineAroundTheTransfer) {
    const Transfer& t = GetParam();
    Configure(r, t.device, "4800,8,N,1");
    r.waypointCount = 7;
    r.waypointCursor = 5;
    r.routeNumber = 3;
    script->Data("$GPGLL,");
    script->Data("4230.0,N");
    script->Data(",07130.0,W");
    script->Silence();
    script->Data("xyz");
    script->Silence();
    script->onRead = [&](int read) {
        if (read == 2) {
            std::lock_guard<CCriticalSection> hold(r.lock);
            r.transferComplete = 0;
            r.linkCommand = t.command;
        }
        if (read == 6) r.transferComplete = 1;  // as the decoder would at the end
        if (read == 7) r.stopRequested = 1;
    };
    Run();

    std::string transfer = t.switches ? "SET 9600 N 8 1 DTR+ PURGE " : "";
    std::string write = t.packetKind >= 0 ? "WRITE " : "";
    EXPECT_EQ(transcript, "TIMEOUTS SET 4800 N 8 1 DTR+ RTS+ RTS- "
                          "READ 7 READ 8 " + transfer + write +
                          "READ 10 READ 0 READ 3 READ 0 "
                          "SET 4800 N 8 1 DTR+ PURGE READ 0 DTR- PURGE CLOSE");
    auto writes = script->recording.Writes();
    if (t.packetKind >= 0) {
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0], Packet(t.packetKind, t.packetValue));
    } else {
        EXPECT_TRUE(writes.empty());
    }
    EXPECT_EQ(r.linkCommand, LinkNone);
    EXPECT_EQ(r.waypointCount, t.countAfter);
    EXPECT_EQ(r.waypointCursor, t.cursorAfter);
    EXPECT_EQ(r.lineSetting, 1);
    EXPECT_EQ(r.totalBytes, 28);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WorkerTransfer,
    testing::Values(
        Transfer{"GetWaypoints", DeviceGarmin45, LinkGetWaypoints, PacketRequestWaypoints, 0, true, 0, 5},
        Transfer{"GetRoute", DeviceGarmin45, LinkGetRoute, PacketRequestRoutes, 0, true, 0, 5},
        Transfer{"SendWaypoints", DeviceGarmin45, LinkSendWaypoints, PacketRecords, 7, true, 7, 0},
        Transfer{"SendRoute", DeviceGarmin45, LinkSendRoute, PacketRouteHeader, 3, true, 7, 0},
        // Other receivers take routes through the decoder: nothing is sent
        // and the line stays, but the switch back runs all the same.
        Transfer{"SendRouteTrimble", DeviceTrimble, LinkSendRoute, -1, 0, false, 7, 0},
        Transfer{"GetWaypointsTrimble", DeviceTrimble, LinkGetWaypoints, PacketRequestWaypoints, 0, true, 0, 5}),
    [](const testing::TestParamInfo<Transfer>& info) { return info.param.name; });

TEST_F(WorkerScript, LeavesTheLoopWhenALineSwitchFails) {
    Configure(r, DeviceGarmin45, "4800,8,N,1");
    script->failSettingsCall = 2;
    script->onRead = [&](int read) {
        if (read == 1) r.linkCommand = LinkGetRoute;
    };
    Run();
    EXPECT_EQ(transcript,
              "TIMEOUTS SET 4800 N 8 1 DTR+ RTS+ RTS- READ 0 SET 9600 N 8 1! DTR- PURGE CLOSE");
    EXPECT_TRUE(ui.Messages().empty());
    EXPECT_EQ(r.linkCommand, LinkNone) << "taken once, whatever became of it";
    EXPECT_EQ(lastFailure, "Can't change settings on specified COM port.");
}

// The waypoint request is the one command after which the same pass goes on
// to the other rules: with an end of transfer still flagged, the line goes
// back at once.
TEST_F(WorkerScript, GoesOnAfterAWaypointRequestInTheSamePass) {
    Configure(r, DeviceGarmin45, "4800,8,N,1");
    r.transferComplete = 1;
    script->onRead = [&](int read) {
        if (read == 1) r.linkCommand = LinkGetWaypoints;
        if (read == 2) r.stopRequested = 1;
    };
    Run();
    EXPECT_EQ(transcript, "TIMEOUTS SET 4800 N 8 1 DTR+ RTS+ RTS- READ 0 "
                          "SET 9600 N 8 1 DTR+ PURGE WRITE SET 4800 N 8 1 DTR+ PURGE "
                          "READ 0 DTR- PURGE CLOSE");
    EXPECT_EQ(r.lineSetting, 1);
}

// Without it, the transfer settings stay.
TEST_F(WorkerScript, StaysOnTheTransferLineUntilTheTransferEnds) {
    Configure(r, DeviceGarmin45, "4800,8,N,1");
    script->onRead = [&](int read) {
        if (read == 1) r.linkCommand = LinkGetWaypoints;
        if (read == 3) r.stopRequested = 1;
    };
    Run();
    EXPECT_EQ(transcript, "TIMEOUTS SET 4800 N 8 1 DTR+ RTS+ RTS- READ 0 "
                          "SET 9600 N 8 1 DTR+ PURGE WRITE READ 0 READ 0 DTR- PURGE CLOSE");
    EXPECT_EQ(r.lineSetting, 2);
}

// The read mode of each line: the host's for the configured line, quiet on
// the transfer line only with quick transfers, and the host's again after.
struct ReadModes {
    const char* name;
    ReadMode configured;
    bool quick;
    std::vector<ReadMode> expected;
};

class WorkerReadModes : public WorkerScript, public testing::WithParamInterface<ReadModes> {};

TEST_P(WorkerReadModes, FollowTheLineInUse) {
    const ReadModes& c = GetParam();
    readMode = c.configured;
    quickTransfers = c.quick;
    Configure(r, DeviceGarmin45, "4800,8,N,1");
    script->onRead = [&](int read) {
        if (read == 1) r.linkCommand = LinkGetWaypoints;
        if (read == 2) r.transferComplete = 1;
        if (read == 4) r.stopRequested = 1;
    };
    Run();
    EXPECT_EQ(script->modes, c.expected) << transcript;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WorkerReadModes,
    testing::Values(
        ReadModes{"ByDefault", ReadMode::Window, false, {ReadMode::Window, ReadMode::Window, ReadMode::Window}},
        ReadModes{"QuickTransfers", ReadMode::Window, true, {ReadMode::Window, ReadMode::Arrival, ReadMode::Window}},
        ReadModes{"PromptReads", ReadMode::Quiet, false, {ReadMode::Quiet, ReadMode::Window, ReadMode::Quiet}},
        ReadModes{"Both", ReadMode::Quiet, true, {ReadMode::Quiet, ReadMode::Arrival, ReadMode::Quiet}}),
    [](const testing::TestParamInfo<ReadModes>& info) { return info.param.name; });

// The host hears of each read whose units the decoder took, not of noise.
TEST_F(WorkerScript, TellsTheHostOfEachReadThatDecodedSomething) {
    Configure(r, DeviceGenericNmea, "4800,8,N,1");
    // A sentence cut across two reads is told once, when it is whole.
    script->Data("$GPRMC,083000,A,4230.000,N,07130.000,W,0.0,0.0,251226,,*");
    script->Data("04\r\n");
    script->Data("noise without a sentence\r\n");
    script->onRead = [&](int read) {
        if (read == 4) r.stopRequested = 1;
    };
    Run();
    EXPECT_EQ(decodedTold.load(), 1) << transcript;
}

TEST_F(WorkerScript, AcknowledgesAfterTheChunkWhoseDecodingAskedForIt) {
    Configure(r, DeviceGarmin45, "4800,8,N,1");
    script->Silence();
    script->Data("q");
    script->onRead = [&](int read) {
        if (read == 1) r.ackPending = 1;  // a silent read sends nothing
        if (read == 3) r.stopRequested = 1;
    };
    Run();
    EXPECT_EQ(transcript, "TIMEOUTS SET 4800 N 8 1 DTR+ RTS+ RTS- READ 0 READ 1 WRITE READ 0 "
                          "DTR- PURGE CLOSE");
    auto writes = script->recording.Writes();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0], (std::vector<uint8_t>{0x10, 0x06, 0x02, 0x22, 0x00, 0xD6, 0x10, 0x03}));
    EXPECT_EQ(r.ackPending, 0);
}

TEST_F(WorkerScript, SavesTheStateKeyWhenTheDecoderAsks) {
    ASSERT_TRUE(profile::WriteString("Init", "state", "12"));
    Configure(r, DeviceGenericNmea, "4800,8,N,1");
    script->Data("q");
    script->Data("r");
    script->onRead = [&](int read) {
        if (read == 2) {
            EXPECT_EQ(profile::GetInt("Init", "state", -1), 12);
            r.stateSavePending = 1;
        }
        if (read == 3) {
            EXPECT_EQ(profile::GetInt("Init", "state", -1), 0);
            EXPECT_EQ(r.stateSavePending, 0);
            r.stopRequested = 1;
        }
    };
    Run();
    EXPECT_EQ(profile::GetString("Init", "state", "", 16), "0");
}

// A failed read is a lost port: closed as at the end, opened again at the same
// index a reopening interval later, and set up as at the start.
TEST_F(WorkerScript, CountsEveryByteReadAndOpensThePortAgainAfterAFailedRead) {
    Configure(r, DeviceGenericNmea, "4800,8,N,1", 1);
    script->Data(std::string(10, 'a'));
    script->Data(std::string(256, 'b'));
    script->replies.push_back({-1, {}});
    script->Data("c");
    script->onRead = [&](int read) {
        if (read == 5) r.stopRequested = 1;
    };
    refusedReopens = 2;
    Run();
    EXPECT_EQ(transcript, "TIMEOUTS SET 4800 N 8 1 DTR+ RTS+ RTS- READ 10 READ 256 READ -1 "
                          "DTR- PURGE CLOSE "
                          "TIMEOUTS SET 4800 N 8 1 DTR+ RTS+ RTS- READ 1 READ 0 DTR- PURGE CLOSE");
    EXPECT_EQ(r.totalBytes, 267);
    EXPECT_EQ(openedIndex, 1);
    ASSERT_EQ(opened.size(), 4u) << "the first opening, two attempts that found nothing, the last";
    for (size_t i = 1; i < opened.size(); ++i)
        EXPECT_GE(opened[i] - opened[i - 1], timing.reopen) << "attempt " << i;
    EXPECT_TRUE(ui.Messages().empty()) << "a receiver that comes back is no failure";
}

std::string Sentence(const char* body) {
    char text[128];
    std::snprintf(text, sizeof text, "$%s*hh\r\n", body);
    size_t n = FillChecksum(text);
    return std::string(text, n);
}

const std::string kFix = Sentence("GPGGA,123519,4231.000,N,07131.000,W,1,08,0.9,120.0,M,,M,,") +
                         Sentence("GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1");

// A lost port takes the status down at once and keeps the position; the new
// connection starts the decoder afresh and sends the start-up message again.
TEST_F(WorkerScript, AReopenedPortStartsOverAndTheStatusFallsMeanwhile) {
    Configure(r, DeviceGarmin30, "4800,8,N,1");
    r.latitude = r.candidateLatitude = 42.5;
    r.longitude = r.candidateLongitude = -71.5;
    script->Data(kFix);
    const std::string gga = Sentence("GPGGA,123519,4231.000,N,07131.000,W,1,08,0.9,120.0,M,,M,,");
    script->Data(gga.substr(0, 11));  // cut off by the hang-up
    script->replies.push_back({-1, {}});
    // The rest of it on the new connection: it would complete the old
    // connection's sentence into a valid one, were that still held.
    script->Data(gga.substr(11));
    int32_t statusBefore = -1, statusAfter = -1;
    double latitudeAfter = 0, longitudeAfter = 0;
    script->onRead = [&](int read) {
        if (read == 3) statusBefore = r.status;
        if (read == 5) {
            statusAfter = r.status;
            std::lock_guard<CCriticalSection> hold(r.lock);
            latitudeAfter = r.latitude;
            longitudeAfter = r.longitude;
            r.stopRequested = 1;
        }
    };
    Run();
    EXPECT_EQ(transcript, "TIMEOUTS SET 4800 N 8 1 DTR+ RTS+ WRITE RTS- READ " +
                              std::to_string(kFix.size()) + " READ 11 READ -1 DTR- PURGE CLOSE "
                              "TIMEOUTS SET 4800 N 8 1 DTR+ RTS+ WRITE RTS- READ " +
                              std::to_string(gga.size() - 11) + " READ 0 DTR- PURGE CLOSE");
    auto writes = script->recording.Writes();
    ASSERT_EQ(writes.size(), 2u);
    // The start-up sentence goes out on each connection; the second starts
    // the receiver at the fix the first one gave.
    EXPECT_EQ(std::string(writes[0].begin(), writes[0].end()),
              "$PGRMI,4230.000,N,07130.000,W,040798,123000*6A\r\n");
    EXPECT_EQ(std::string(writes[1].begin(), writes[1].end()),
              "$PGRMI,4231.000,N,07131.000,W,040798,123000*6A\r\n");
    EXPECT_STREQ(r.config.latitudeText, "4230.000") << "the record keeps the configured start";
    EXPECT_EQ(statusBefore, 3);
    EXPECT_EQ(statusAfter, 0) << "a new connection must not finish the old one's sentence";
    EXPECT_DOUBLE_EQ(latitudeAfter, 42.0 + 31.0 / 60);
    EXPECT_DOUBLE_EQ(longitudeAfter, -(71.0 + 31.0 / 60));
    EXPECT_EQ(r.linkDevice, DeviceGarmin30);
    EXPECT_TRUE(ui.Messages().empty());
}

// Without a valid unit for the silence limit the status falls to 0, however
// many bytes come; the position stays, and the next valid unit raises the
// status again.
TEST_F(WorkerScript, TheStatusFallsWhenNothingValidCameForTheSilenceLimit) {
    timing.silence = 300ms;
    Configure(r, DeviceGenericNmea, "4800,8,N,1");
    SteadyClock::time_point lastFix{}, fell{};
    int32_t statusAtFall = -1;
    bool fixSent = false, back = false;
    double latitudeAtFall = 0;
    script->onRead = [&](int read) {
        std::lock_guard<std::mutex> guard(script->mutex);
        if (read == 1) {
            script->Data(kFix);
            lastFix = SteadyClock::now();
            return;
        }
        std::this_thread::sleep_for(5ms);
        if (fell == SteadyClock::time_point{} && r.status == 0) {
            fell = SteadyClock::now();
            std::lock_guard<CCriticalSection> hold(r.lock);
            latitudeAtFall = r.latitude;
        }
        if (fell == SteadyClock::time_point{}) {
            if (SteadyClock::now() - lastFix > kPatience) r.stopRequested = 1;
            script->Data(read % 2 ? "garbage that is no sentence\r\n" : "");
        } else if (!fixSent) {
            statusAtFall = r.status;
            script->Data(kFix);
            fixSent = true;
        } else {
            back = r.status == 3;
            r.stopRequested = 1;
        }
    };
    Run();
    ASSERT_NE(fell, SteadyClock::time_point{}) << "the status never fell";
    EXPECT_GE(fell - lastFix, timing.silence);
    EXPECT_EQ(statusAtFall, 0);
    EXPECT_DOUBLE_EQ(latitudeAtFall, 42.0 + 31.0 / 60);
    EXPECT_TRUE(back) << "a valid fix after the silence must raise the status again";
}

}  // namespace
}  // namespace vexa
