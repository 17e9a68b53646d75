// The ring between the worker and a host that passes the receiver's units on.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "receiver/UnitTap.h"

namespace vexa {
namespace {

std::span<const uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::vector<std::string> DrainAll(CUnitTap& tap) {
    std::vector<std::string> got;
    tap.Drain([&](std::span<const uint8_t> unit) { got.emplace_back(unit.begin(), unit.end()); });
    return got;
}

TEST(UnitTap, KeepsNothingUntilAHostAsks) {
    CUnitTap tap;
    int wakes = 0;
    tap.SetWake([&] { ++wakes; });
    tap.Offer(Bytes("$GPGGA,1*00\r\n"));
    EXPECT_TRUE(DrainAll(tap).empty());
    EXPECT_EQ(wakes, 0);
    EXPECT_EQ(tap.Dropped(), 0u);
}

TEST(UnitTap, HandsTheUnitsOnInOrderWakingOncePerDrain) {
    CUnitTap tap;
    int wakes = 0;
    tap.SetWake([&] { ++wakes; });
    tap.Enable(true);
    tap.Offer(Bytes("$GPRMC,a*00\r\n"));
    tap.Offer(Bytes(std::string("\x10\x22\x10\x10\x03", 5)));
    tap.Offer(Bytes("$GPGGA,b*00\r\n"));
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(DrainAll(tap), (std::vector<std::string>{"$GPRMC,a*00\r\n", std::string("\x10\x22\x10\x10\x03", 5),
                                                        "$GPGGA,b*00\r\n"}));
    tap.Offer(Bytes("$GPGSA,c*00\r\n"));
    EXPECT_EQ(wakes, 2);
    EXPECT_EQ(DrainAll(tap), std::vector<std::string>{"$GPGSA,c*00\r\n"});
    // Turned off, what waited is gone and nothing more is kept.
    tap.Offer(Bytes("$GPGSA,d*00\r\n"));
    tap.Enable(false);
    tap.Offer(Bytes("$GPGSA,e*00\r\n"));
    EXPECT_TRUE(DrainAll(tap).empty());
    // A wake the host never drained (it turned the tap off first) does not
    // silence the next run.
    tap.Enable(true);
    tap.Offer(Bytes("$GPGSA,f*00\r\n"));
    EXPECT_EQ(wakes, 4);
    tap.Enable(false);
    tap.Enable(true);
    tap.Offer(Bytes("$GPGSA,g*00\r\n"));
    EXPECT_EQ(wakes, 5);
    EXPECT_EQ(DrainAll(tap), std::vector<std::string>{"$GPGSA,g*00\r\n"});
}

TEST(UnitTap, DropsWholeUnitsWhenFullAndWrapsAround) {
    CUnitTap tap;
    tap.Enable(true);
    const std::string unit(1000, 'x');
    size_t offered = 0;
    for (; offered < 2 * CUnitTap::kCapacity / unit.size(); ++offered) tap.Offer(Bytes(unit));
    const size_t fit = CUnitTap::kCapacity / (unit.size() + 2);
    EXPECT_EQ(tap.Dropped(), offered - fit);
    std::vector<std::string> got = DrainAll(tap);
    ASSERT_EQ(got.size(), fit);
    for (const std::string& g : got) EXPECT_EQ(g, unit);
    // Too long a unit is dropped, not cut.
    tap.Offer(Bytes(std::string(CUnitTap::kMaxUnit + 1, 'y')));
    EXPECT_EQ(tap.Dropped(), offered - fit + 1);
    // Round and round the ring, units of every length come back whole.
    for (int round = 0; round < 200; ++round) {
        std::vector<std::string> sent;
        for (int i = 0; i < 7; ++i) {
            sent.push_back(std::string(static_cast<size_t>(1 + (round * 7 + i) % 997), static_cast<char>('a' + i)));
            tap.Offer(Bytes(sent.back()));
        }
        ASSERT_EQ(DrainAll(tap), sent) << round;
    }
}

// One worker offering while the host drains: every unit comes once, whole, in
// order, or is counted as dropped.
TEST(UnitTap, AProducerAndAConsumerNeverWaitForEachOther) {
    CUnitTap tap;
    std::atomic<int> wakes{0};
    tap.SetWake([&] { ++wakes; });
    tap.Enable(true);
    constexpr int kUnits = 200000;
    std::thread worker([&] {
        for (int i = 0; i < kUnits; ++i) {
            const std::string text = "$GPGGA," + std::to_string(i) + std::string(static_cast<size_t>(i % 300), 'z');
            tap.Offer(Bytes(text));
        }
    });
    int next = 0, received = 0;
    auto check = [&](std::span<const uint8_t> unit) {
        const std::string text(unit.begin(), unit.end());
        ASSERT_EQ(text.rfind("$GPGGA,", 0), 0u);
        const int number = std::stoi(text.substr(7));
        ASSERT_GE(number, next);
        ASSERT_EQ(text.size(), 7 + std::to_string(number).size() + static_cast<size_t>(number % 300));
        next = number + 1;
        ++received;
    };
    bool done = false;
    while (!done) {
        done = next == kUnits || (received + static_cast<int>(tap.Dropped()) == kUnits);
        tap.Drain(check);
        std::this_thread::yield();
    }
    worker.join();
    tap.Drain(check);
    EXPECT_EQ(received + static_cast<int>(tap.Dropped()), kUnits);
    EXPECT_GT(received, 0);
    EXPECT_GT(wakes.load(), 0);
}

}  // namespace
}  // namespace vexa
