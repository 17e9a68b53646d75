// What the link says to each receiver type on its own: the start-up message,
// the answers to the maker's announcement words and the initialisation that
// follows them, each once and at its moment, and nothing else.

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "protocols/Announcement.h"
#include "protocols/Codec.h"
#include "protocols/DeviceTable.h"
#include "tests/e2e/LinkHarness.h"

namespace vexa::e2e {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kPiSingle = 3.1415927410125732;

std::string Text(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

std::string WithChecksum(const std::string& body) {
    static const char hex[] = "0123456789ABCDEF";
    const uint8_t sum = NmeaChecksum(std::string_view(body).substr(1));
    return body + '*' + hex[sum >> 4] + hex[sum & 15] + "\r\n";
}

int Two(const char* digits) { return (digits[0] - '0') * 10 + (digits[1] - '0'); }
int Year(const char* digits) {
    const int n = Two(digits);
    return n < 80 ? 2000 + n : 1900 + n;
}

// The sum of the 16-bit words of [from, to), as a Rockwell checksum checks it.
uint16_t WordSum(const uint8_t* from, const uint8_t* to) {
    uint16_t sum = 0;
    for (const uint8_t* p = from; p + 1 < to; p += 2) sum = uint16_t(sum + ReadWord(p));
    return sum;
}

const sim::EventRecord* First(const std::vector<sim::EventRecord>& events, sim::Event kind) {
    for (const sim::EventRecord& e : events)
        if (e.event == kind) return &e;
    return nullptr;
}

// Starts a receiver of `device`, waits for `until` and then for three more
// reports, so that a repeated message would have had its chance to arrive.
class StartupTest : public ::testing::Test {
protected:
    void Run(int device, sim::Event until, std::string settings = {}) {
        sim::Options options;
        options.device = device;
        LinkOptions linkOptions;
        linkOptions.settings = std::move(settings);
        // A start whose minutes are exact in binary, so that every way of
        // printing it (rounded or truncated) gives the same text.
        linkOptions.startLatitude = 42.375;
        linkOptions.startLongitude = -71.125;
        link_ = std::make_unique<LinkHarness>(options, linkOptions);
        std::string error;
        ASSERT_TRUE(link_->StartSimulator(&error)) << error;
        link_->StartWorker();
        ASSERT_TRUE(link_->Sim().WaitFor(until, 1, kDeadline))
            << sim::EventName(until) << " never came; " << link_->MessagesText();
        ASSERT_TRUE(WaitUntil([&] { return link_->Receiver().status.load() >= 2; }))
            << "status " << link_->Receiver().status.load();
        const size_t seen = link_->Sim().SentFixes().size();
        ASSERT_TRUE(link_->Sim().WaitForFixes(seen + 3, kDeadline));
        heard_ = link_->Sim().ReceivedBytes();
        events_ = link_->Sim().Events();
    }
    const ReceiverConfig& Config() { return link_->Receiver().config; }

    std::unique_ptr<LinkHarness> link_;
    std::vector<uint8_t> heard_;
    std::vector<sim::EventRecord> events_;
};

TEST_F(StartupTest, Garmin30HearsOnePgrmiBeforeAnythingElse) {
    Run(DeviceGarmin30, sim::Event::StartupPgrmi);
    const ReceiverConfig& c = Config();
    const std::string expected =
        WithChecksum(std::string("$PGRMI,") + c.latitudeText + ',' + c.latitudeHemisphere + ',' +
                     c.longitudeText + ',' + c.longitudeHemisphere + ',' + c.dateText + ',' +
                     c.timeText);
    EXPECT_EQ(Text(heard_), expected);
    EXPECT_EQ(link_->Sim().Count(sim::Event::StartupPgrmi), 1);
    const sim::EventRecord* pgrmi = First(events_, sim::Event::StartupPgrmi);
    ASSERT_NE(pgrmi, nullptr);
    EXPECT_EQ(pgrmi->receivedBytes, expected.size()) << "something came before the start-up sentence";
    // Sent while the link starts, before the receiver's first report.
    EXPECT_EQ(pgrmi->unitsSent, 0u);
}

TEST_F(StartupTest, RockwellHearsOneMessage201WithTheConfiguredStart) {
    // Without parity, which a pseudo-terminal cannot carry; the default odd
    // parity is exercised by the tracking test.
    Run(DeviceRockwell, sim::Event::StartupMessage201, "9600,8,N,1");
    ASSERT_EQ(heard_.size(), 72u) << "only the start-up message is ever sent";
    EXPECT_EQ(link_->Sim().Count(sim::Event::StartupMessage201), 1);
    const sim::EventRecord* startup = First(events_, sim::Event::StartupMessage201);
    ASSERT_NE(startup, nullptr);
    EXPECT_EQ(startup->unitsSent, 0u) << "sent after the receiver's first report";
    const uint8_t head[] = {0xFF, 0x81, 0xC9, 0x00, 0x1E, 0x00, 0x00, 0x00, 0x1A, 0x7D, 0x2C, 0x00};
    EXPECT_EQ(std::vector<uint8_t>(heard_.begin(), heard_.begin() + 12),
              std::vector<uint8_t>(std::begin(head), std::end(head)));
    EXPECT_EQ(WordSum(heard_.data(), heard_.data() + 10), 0);
    EXPECT_EQ(WordSum(heard_.data() + 10, heard_.data() + 72), 0);

    const ReceiverConfig& c = Config();
    // The 6-byte real keeps 39 fraction bits: far finer than any position needs.
    EXPECT_NEAR(ReadReal6(heard_.data() + 30), c.latitude * kPi / 180, 1e-10);
    EXPECT_NEAR(ReadReal6(heard_.data() + 36), c.longitude * kPi / 180, 1e-10);
    const uint8_t zeros[4] = {};
    EXPECT_EQ(std::memcmp(heard_.data() + 42, zeros, 4), 0);
    EXPECT_EQ(ReadWord(heard_.data() + 58), Two(c.timeText));
    EXPECT_EQ(ReadWord(heard_.data() + 60), Two(c.timeText + 2));
    EXPECT_EQ(ReadWord(heard_.data() + 62), Two(c.timeText + 4));
    EXPECT_EQ(ReadWord(heard_.data() + 64), Two(c.dateText));
    EXPECT_EQ(ReadWord(heard_.data() + 66), Two(c.dateText + 2));
    EXPECT_EQ(ReadWord(heard_.data() + 68), Year(c.dateText + 4));
}

class SilentStartupTest : public StartupTest, public ::testing::WithParamInterface<int> {};

TEST_P(SilentStartupTest, ReceiverHearsNothing) {
    Run(GetParam(), sim::Event::PeerConnected);
    EXPECT_TRUE(heard_.empty()) << heard_.size() << " bytes: " << Text(heard_);
}

INSTANTIATE_TEST_SUITE_P(WithoutStartupMessage, SilentStartupTest,
                         ::testing::Values(DeviceGarmin45, DeviceTrimble, DeviceMagellan,
                                           DeviceGenericNmea),
                         [](const ::testing::TestParamInfo<int>& info) {
                             std::string name(FindDevice(info.param)->name);
                             std::string id;
                             for (char ch : name)
                                 if (std::isalnum(static_cast<unsigned char>(ch))) id += ch;
                             return id;
                         });

TEST_F(StartupTest, OmbrixIsAnsweredAndInitialisedWithTheNextRmc) {
    Run(DeviceOmbrix, sim::Event::InitSentence);
    const int announced = link_->Sim().Count(sim::Event::AnnounceSent);
    ASSERT_GE(announced, 1);
    EXPECT_EQ(link_->Sim().Count(sim::Event::AnnounceReply), announced);
    EXPECT_EQ(link_->Sim().Count(sim::Event::InitSentence), announced);

    const ReceiverConfig& c = Config();
    const std::string reply(AnnounceReply);
    const std::string init = WithChecksum(std::string("$PRWIINIT,V,,,") + c.latitudeText + ',' +
                                          c.latitudeHemisphere + ',' + c.longitudeText + ',' +
                                          c.longitudeHemisphere + ",100.0,0.0,M,0.0,T," +
                                          c.timeText + ',' + c.dateText);
    std::string expected;
    for (int i = 0; i < announced; ++i) expected += reply + init;
    EXPECT_EQ(Text(heard_), expected);

    // The reply answers the announcement at once; the initialisation follows
    // the first "$GPRMC" sent after the announcement, within that report.
    const sim::EventRecord* sent = First(events_, sim::Event::AnnounceSent);
    const sim::EventRecord* answered = First(events_, sim::Event::AnnounceReply);
    const sim::EventRecord* initialised = First(events_, sim::Event::InitSentence);
    ASSERT_TRUE(sent && answered && initialised);
    EXPECT_LE(sent->at, answered->at);
    EXPECT_LE(answered->at, initialised->at);
    const std::string sentText = Text(link_->Sim().SentBytes());
    std::vector<std::string> units;
    for (size_t at = 0; at < sentText.size();) {
        size_t end = sentText.find("\r\n", at);
        if (end == std::string::npos) break;
        units.push_back(sentText.substr(at, end + 2 - at));
        at = end + 2;
    }
    ASSERT_LE(initialised->unitsSent, units.size());
    int rmcBetween = 0;
    for (size_t i = sent->unitsSent; i < initialised->unitsSent; ++i)
        if (units[i].rfind("$GPRMC", 0) == 0) ++rmcBetween;
    EXPECT_EQ(rmcBetween, 1) << "the initialisation must follow the first $GPRMC after the "
                                "announcement, before the next one";
}

TEST_F(StartupTest, KetavoIsAnsweredAndInitialisedAfterTheFifthMessage) {
    Run(DeviceKetavo, sim::Event::InitMessage1200);
    // Each announcement is the two words.
    const int words = link_->Sim().Count(sim::Event::AnnounceSent);
    ASSERT_EQ(words % 2, 0);
    const int announced = words / 2;
    ASSERT_GE(announced, 1);
    EXPECT_EQ(link_->Sim().Count(sim::Event::AnnounceReply), announced);
    EXPECT_EQ(link_->Sim().Count(sim::Event::AnnounceEcho), announced);
    EXPECT_EQ(link_->Sim().Count(sim::Event::InitMessage1200), announced);

    // The reply follows the first word, the letters the second.
    std::vector<const sim::EventRecord*> wordsSent;
    for (const sim::EventRecord& e : events_)
        if (e.event == sim::Event::AnnounceSent) wordsSent.push_back(&e);
    const sim::EventRecord* replyHeard = First(events_, sim::Event::AnnounceReply);
    const sim::EventRecord* echoHeard = First(events_, sim::Event::AnnounceEcho);
    ASSERT_TRUE(wordsSent.size() >= 2 && replyHeard && echoHeard);
    EXPECT_LE(wordsSent[0]->at, replyHeard->at);
    EXPECT_LE(wordsSent[1]->at, echoHeard->at);
    EXPECT_LE(replyHeard->at, echoHeard->at);

    const sim::EventRecord* initialised = First(events_, sim::Event::InitMessage1200);
    ASSERT_NE(initialised, nullptr);
    // Written right after the fifth message is decoded, well before the sixth:
    // the receiver sends its two messages half a period apart.
    EXPECT_EQ(initialised->unitsSinceAnnounce, 5u) << "last sent: " << initialised->lastUnitSent;

    // Heard: the reply to the first word, the letters of the second, message 1200.
    const std::string reply(AnnounceReply);
    const std::string letters(kAnnounceLetters2);
    ASSERT_EQ(heard_.size(), (reply.size() + letters.size() + 54) * size_t(announced));
    EXPECT_EQ(Text(heard_).substr(0, reply.size() + letters.size()), reply + letters);
    const uint8_t* m = heard_.data() + reply.size() + letters.size();
    EXPECT_EQ(ReadWord(m), 0x81FF);
    EXPECT_EQ(ReadWord(m + 2), 1200);
    EXPECT_EQ(ReadWord(m + 4), 21);
    EXPECT_EQ(WordSum(m, m + 10), 0);
    EXPECT_EQ(WordSum(m + 10, m + 54), 0);
    const ReceiverConfig& c = Config();
    EXPECT_EQ(ReadWord(m + 20), Two(c.dateText));
    EXPECT_EQ(ReadWord(m + 22), Two(c.dateText + 2));
    EXPECT_EQ(ReadWord(m + 24), Year(c.dateText + 4));
    EXPECT_EQ(ReadWord(m + 26), Two(c.timeText));
    EXPECT_EQ(ReadWord(m + 28), Two(c.timeText + 2));
    EXPECT_EQ(ReadWord(m + 30), Two(c.timeText + 4));
    auto long32 = [](const uint8_t* p) {
        return int32_t(uint32_t(ReadWord(p)) | uint32_t(ReadWord(p + 2)) << 16);
    };
    EXPECT_NEAR(long32(m + 32), c.latitude * kPiSingle / 180 * 1e8, 1.0);
    EXPECT_NEAR(long32(m + 36), c.longitude * kPiSingle / 180 * 1e8, 1.0);
}

}  // namespace
}  // namespace vexa::e2e
