#pragma once
#include <mutex>

namespace vexa {

// The record's lock. Lock/Unlock keep the names the rest of the system uses;
// lock/unlock make it usable with std::lock_guard.
class CCriticalSection {
public:
    void Lock() { mutex_.lock(); }
    void Unlock() { mutex_.unlock(); }
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }

private:
    std::mutex mutex_;
};

}  // namespace vexa
