#include "receiver/UnitTap.h"

#include <algorithm>
#include <cstring>

namespace vexa {
namespace {

// Each unit is kept behind its length, two bytes little-endian.
constexpr uint32_t kHeader = 2;
constexpr uint32_t kMask = CUnitTap::kCapacity - 1;

}  // namespace

void CUnitTap::Enable(bool on) {
    // The consumer owns the tail: moving it to the head forgets what waits.
    tail_.store(head_.load(std::memory_order_acquire), std::memory_order_release);
    // A wake that was posted and never drained must not keep the next ones
    // from being posted.
    wakePending_.store(false, std::memory_order_seq_cst);
    enabled_.store(on, std::memory_order_relaxed);
}

void CUnitTap::Copy(uint32_t at, const uint8_t* from, size_t length) {
    const uint32_t start = at & kMask;
    const size_t first = std::min<size_t>(length, kCapacity - start);
    std::memcpy(ring_ + start, from, first);
    if (first < length) std::memcpy(ring_, from + first, length - first);
}

void CUnitTap::Read(uint32_t at, uint8_t* to, size_t length) const {
    const uint32_t start = at & kMask;
    const size_t first = std::min<size_t>(length, kCapacity - start);
    std::memcpy(to, ring_ + start, first);
    if (first < length) std::memcpy(to + first, ring_, length - first);
}

void CUnitTap::Offer(std::span<const uint8_t> unit) {
    if (!enabled_.load(std::memory_order_relaxed) || unit.empty()) return;
    if (unit.size() > kMaxUnit) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    const uint32_t head = head_.load(std::memory_order_relaxed);
    const uint32_t used = head - tail_.load(std::memory_order_acquire);
    const uint32_t need = kHeader + static_cast<uint32_t>(unit.size());
    if (need > kCapacity - used) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    const uint8_t length[kHeader] = {static_cast<uint8_t>(unit.size() & 0xFF), static_cast<uint8_t>(unit.size() >> 8)};
    Copy(head, length, kHeader);
    Copy(head + kHeader, unit.data(), unit.size());
    head_.store(head + need, std::memory_order_release);
    // Drain clears the flag before it reads the head, so a unit it misses
    // always finds the flag clear and wakes it again.
    if (!wakePending_.exchange(true, std::memory_order_acq_rel) && wake_) wake_();
}

size_t CUnitTap::Drain(const std::function<void(std::span<const uint8_t> unit)>& each) {
    wakePending_.store(false, std::memory_order_seq_cst);
    const uint32_t head = head_.load(std::memory_order_acquire);
    size_t count = 0;
    uint8_t unit[kMaxUnit];
    for (;;) {
        // Read again each time: `each` may have enabled or disabled the tap,
        // which moves the tail past the head seen here.
        uint32_t tail = tail_.load(std::memory_order_relaxed);
        if (head - tail > kCapacity || head - tail < kHeader) break;
        uint8_t length[kHeader];
        Read(tail, length, kHeader);
        const size_t size = length[0] | static_cast<size_t>(length[1]) << 8;
        // Only Offer writes the ring, and never more than kMaxUnit a unit.
        if (size > kMaxUnit || head - tail < kHeader + size) break;
        Read(tail + kHeader, unit, size);
        tail += kHeader + static_cast<uint32_t>(size);
        // Released before the unit is handed on: the worker may reuse it.
        tail_.store(tail, std::memory_order_release);
        ++count;
        if (each) each({unit, size});
    }
    return count;
}

}  // namespace vexa
