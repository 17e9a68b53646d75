// What every row of the device table must hold together, whatever receiver
// it describes: a half-filled row fails here rather than on a user's line.

#include <set>
#include <string>

#include "DecoderFixture.h"
#include "platform/CommSettings.h"
#include "protocols/Frame.h"

namespace vexa::test {
namespace {

const DeviceInfo& Row(int device) { return *FindDevice(device); }

TEST(DeviceTable, EveryRowIsComplete) {
    std::set<std::string_view> names;
    for (int device = 0; device < kDeviceCount; ++device) {
        SCOPED_TRACE(device);
        const DeviceInfo* row = FindDevice(device);
        ASSERT_NE(row, nullptr);
        EXPECT_FALSE(row->name.empty());
        EXPECT_TRUE(names.insert(row->name).second) << "names tell the rows apart in the device list";
        EXPECT_FALSE(row->defaultSettings.empty());
        ASSERT_NE(row->framing, nullptr);
        EXPECT_NE(row->framing->cut, nullptr);
        EXPECT_NE(row->check, nullptr);
        EXPECT_NE(row->handle, nullptr);
    }
    EXPECT_EQ(FindDevice(-1), nullptr);
    EXPECT_EQ(FindDevice(kDeviceCount), nullptr);
}

// "auto" in a row's own defaults would be refused by the entry check unless
// the row can seek its speed.
TEST(DeviceTable, OnlyARowThatSeeksItsSpeedDefaultsToAuto) {
    for (int device = 0; device < kDeviceCount; ++device) {
        const DeviceInfo& row = Row(device);
        const bool autoDefault = row.defaultSettings.starts_with(kAutoBaudText);
        EXPECT_TRUE(!autoDefault || row.findsSpeed) << row.name;
    }
}

TEST(DeviceTable, EverySentenceARowListsHasAHandlerAndIsReached) {
    for (int device = 0; device < kDeviceCount; ++device) {
        const DeviceInfo& row = Row(device);
        if (!row.sentences.empty()) {
            EXPECT_TRUE(row.framing->carriesLines) << row.name << ": its sentences are never cut";
        }
        for (const SentenceRow& s : row.sentences) {
            SCOPED_TRACE(std::string(row.name) + " " + std::string(s.type));
            EXPECT_NE(s.handle, nullptr);
            ASSERT_FALSE(s.type.empty());
            EXPECT_GE(s.minFields, 1);
            EXPECT_EQ(s.talkers.size() % 2, 0u);
            for (char c : s.talkers) EXPECT_TRUE(c >= 'A' && c <= 'Z') << s.talkers;
            if (s.talkers.empty()) {
                EXPECT_EQ(s.type[0], 'P') << "only proprietary sentences have no talker";
            }
            // Each talker the row accepts reaches this row, not an earlier one.
            std::string fields(static_cast<size_t>(s.minFields - 1), ',');
            for (size_t t = 0; t < std::max<size_t>(s.talkers.size(), 1); t += 2) {
                std::string address = s.talkers.empty() ? std::string(s.type)
                                                        : std::string(s.talkers.substr(t, 2)) + std::string(s.type);
                std::string sentence = Nmea(address + fields);
                EXPECT_EQ(FindSentence(row, sentence), &s) << sentence;
            }
        }
    }
}

// A handshake is a word the receiver sends as a unit of its own: its framing
// must cut it, and the row must take it as valid.
TEST(DeviceTable, ARowWithAHandshakeHasAFramingThatCarriesAnnouncements) {
    for (int device = 0; device < kDeviceCount; ++device) {
        const DeviceInfo& row = Row(device);
        for (std::string_view word : row.announcements) {
            SCOPED_TRACE(std::string(row.name) + " " + std::string(word.substr(0, 6)));
            EXPECT_TRUE(row.framing->carriesAnnouncements);
            const uint8_t* bytes = reinterpret_cast<const uint8_t*>(word.data());
            EXPECT_TRUE(ValidateFrame(row, bytes, static_cast<int>(word.size())));
            CGpsReceiver rx;
            DecoderState st;
            rx.linkDevice = device;
            EXPECT_EQ(DecodeInput(rx, st, bytes, static_cast<int>(word.size())), 1);
            EXPECT_FALSE(st.replies.Empty()) << "an announcement is answered";
        }
    }
}

}  // namespace
}  // namespace vexa::test
