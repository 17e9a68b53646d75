#pragma once
// The receiver's own units, as they came over the line, on their way from the
// worker to a host that passes them on (a position server's raw clients).
//
// Threads: one producer, the worker, calls Offer; one consumer, the host's
// thread, calls Enable, Drain and Dropped. Neither waits for the other: the
// units sit in a fixed ring between two atomic positions. Off (the default),
// Offer keeps and copies nothing. A unit that does not fit is dropped whole
// and counted, so a host that falls behind never slows the decoder.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace vexa {

class CUnitTap {
public:
    // Longest unit kept: the input buffer's 512 bytes, a Garmin packet
    // stuffed again to its wire form included.
    static constexpr size_t kMaxUnit = 1024;
    static constexpr uint32_t kCapacity = 32768;  // a power of two

    CUnitTap() = default;
    CUnitTap(const CUnitTap&) = delete;
    CUnitTap& operator=(const CUnitTap&) = delete;

    // Host, before any worker runs: told on the worker's thread, inside
    // Offer, when units wait after none did. It must only wake the host's
    // loop, which then calls Drain.
    void SetWake(std::function<void()> wake) { wake_ = std::move(wake); }

    // Host: starts or stops keeping units; either way what waits is dropped.
    void Enable(bool on);
    bool Enabled() const { return enabled_.load(std::memory_order_relaxed); }

    // Worker: keeps a copy of `unit` when enabled.
    void Offer(std::span<const uint8_t> unit);

    // Host: hands every waiting unit to `each`, oldest first; their number.
    size_t Drain(const std::function<void(std::span<const uint8_t> unit)>& each);

    // Units dropped for want of room since construction.
    uint64_t Dropped() const { return dropped_.load(std::memory_order_relaxed); }

private:
    void Copy(uint32_t at, const uint8_t* from, size_t length);
    void Read(uint32_t at, uint8_t* to, size_t length) const;

    std::atomic<bool> enabled_{false};
    std::atomic<bool> wakePending_{false};
    std::atomic<uint32_t> head_{0};  // written by the worker
    std::atomic<uint32_t> tail_{0};  // written by the host
    std::atomic<uint64_t> dropped_{0};
    std::function<void()> wake_;
    uint8_t ring_[kCapacity] = {};
};

}  // namespace vexa
