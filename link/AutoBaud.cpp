#include "link/AutoBaud.h"

#include <thread>

#include "platform/CommSettings.h"
#include "protocols/Frame.h"

namespace vexa {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kReadWindow{100};
// Longer than any sentence a receiver sends; a longer run is no sentence.
constexpr size_t kLineCapacity = 256;

// Counts the sentences with good checksums in a stream of reads.
class SentenceCounter {
public:
    void Feed(const uint8_t* bytes, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            const uint8_t b = bytes[i];
            if (b == '$') length_ = 0;
            if (length_ == kLineCapacity) {
                length_ = 0;  // no sentence is this long: wait for the next '$'
                continue;
            }
            if (length_ == 0 && b != '$') continue;
            line_[length_++] = b;
            if (b != '\n') continue;
            if (IsChecksummedSentence(line_, static_cast<int>(length_))) ++good_;
            length_ = 0;
        }
    }
    int Good() const { return good_; }

private:
    uint8_t line_[kLineCapacity] = {};
    size_t length_ = 0;
    int good_ = 0;
};

}  // namespace

SpeedFound FindLineSpeed(IPort& port, const LineSettings& line, const std::atomic<int32_t>& stop,
                         const SpeedSearch& search) {
    uint8_t buffer[256];
    while (!stop) {
        for (uint32_t baud : SearchedBauds()) {
            if (stop) return {SpeedOutcome::Stopped, 0};
            LineSettings trial = line;
            trial.baud = baud;
            if (!port.SetLineSettings(trial)) return {SpeedOutcome::PortFailed, 0};
            // What waits was sent before the switch, at the speed left behind.
            port.Purge();
            SentenceCounter counter;
            size_t heard = 0;
            const auto until = SteadyClock::now() + search.listen;
            while (!stop && SteadyClock::now() < until && heard < search.byteBudget) {
                const auto started = SteadyClock::now();
                const long n = port.Read(buffer, sizeof buffer);
                if (n < 0) return {SpeedOutcome::PortFailed, 0};
                if (n == 0 || n > static_cast<long>(sizeof buffer)) {
                    // A port that returns early with nothing must not make this spin.
                    std::this_thread::sleep_until(started + kReadWindow);
                    continue;
                }
                heard += static_cast<size_t>(n);
                counter.Feed(buffer, static_cast<size_t>(n));
                if (counter.Good() >= search.sentencesNeeded) return {SpeedOutcome::Found, baud};
            }
        }
    }
    return {SpeedOutcome::Stopped, 0};
}

}  // namespace vexa
