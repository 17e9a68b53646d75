// Proves that the decoder allocates nothing: every global operator new of
// this executable is counted while a DecodeInput call runs.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <new>
#include <string>

#include "CorpusFiles.h"
#include "Synthetic.h"
#include "platform/RecordingPort.h"
#include "protocols/DeviceTable.h"
#include "protocols/Decoder.h"
#include "protocols/DeviceTable.h"
#include "receiver/GpsReceiver.h"
#include "receiver/ReceiverConfig.h"

namespace {

// Never reset: each user takes the value before and after and works with the difference. It is
// constant-initialized, so it is ready for an operator new that runs before main.
std::atomic<long> gAllocations{0};
// Per thread, so allocations made by other threads during a measured call do not add to its count.
thread_local bool gCounting = false;

// Common to the replaced operator new forms below. The count goes up before the memory is
// requested, so a failed request is counted too.
void* Allocate(std::size_t size, std::size_t alignment = 0) {
    if (gCounting) gAllocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which the throwing forms would take for a failure and turn into
    // bad_alloc.
    if (size == 0) size = 1;
    // The size is rounded up to a multiple of the alignment, as aligned_alloc traditionally
    // requires: 100 bytes at alignment 64 become 163 / 64 * 64 = 128. The default alignment 0 goes
    // to malloc.
    return alignment > alignof(std::max_align_t)
               ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
               : std::malloc(size);
}

// Out of line, so that the compiler does not pair an inlined free with new.
[[gnu::noinline]] void Release(void* p) noexcept { std::free(p); }

}  // namespace

void* operator new(std::size_t size) {
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, std::align_val_t a) {
    if (void* p = Allocate(size, static_cast<std::size_t>(a))) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t a) {
    if (void* p = Allocate(size, static_cast<std::size_t>(a))) return p;
    throw std::bad_alloc();
}
// The nothrow forms hand a null from Allocate to the caller instead of throwing.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
// Every delete form ends in free, which takes blocks from malloc and aligned_alloc alike, so the
// size and alignment arguments can be ignored.
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Release(p); }

namespace vexa {
namespace {

using synthetic::Bytes;

// Allocations made by one call.
// The replies queued are then written to the port, as the worker writes them,
// outside the count.
long CountedDecode(CGpsReceiver& receiver, DecoderState& state, const uint8_t* bytes, int count, IPort* port) {
    long before = gAllocations.load();
    // Only DecodeInput may stand between the two assignments, since an allocation by anything else
    // on this thread would be blamed on the decoder.
    gCounting = true;
    DecodeInput(receiver, state, bytes, count);
    gCounting = false;
    long made = gAllocations.load() - before;
    std::span<const uint8_t> replies = state.replies.Pending();
    if (port && !replies.empty()) port->Write(replies.data(), replies.size());
    // Done after the write, which still needs the replies, and also without a port, so that
    // replies from one chunk do not pile up into the next.
    state.replies.Clear();
    return made;
}

// firstOffset means something only when allocations is not 0; otherwise it keeps its initial 0.
struct Outcome {
    long allocations = 0;
    size_t firstOffset = 0;  // where the first allocating chunk began
    int status = 0;
};

// Feeds `stream` in chunks of `chunk` bytes to a fresh receiver of type
// `device`, set up as a run starts, with a waypoint list ready to upload.
Outcome Decode(int device, const Bytes& stream, size_t chunk, IPort* port, int32_t route = -1) {
    // Both objects are created while counting is off, so their own allocations do not show. New
    // ones for each call keep one run's state out of the next.
    auto receiver = std::make_unique<CGpsReceiver>();
    auto state = std::make_unique<DecoderState>();
    receiver->config.deviceIndex = device;
    SetStartPosition(receiver->config, 42.5, -71.5);
    // Seven bytes: six digits and the terminating zero.
    std::memcpy(receiver->config.dateText, "040798", 7);
    std::memcpy(receiver->config.timeText, "123005", 7);
    receiver->latitude = receiver->candidateLatitude = 42.5;
    receiver->longitude = receiver->candidateLongitude = -71.5;
    receiver->linkDevice = device;
    receiver->portHandle = port;
    // Gives three distinct points: 42.50/-71.50, 42.51/-71.51 and 42.52/-71.52.
    for (int i = 0; i < 3; ++i) receiver->waypoints[i] = {42.5 + i * 0.01, -71.5 - i * 0.01};
    receiver->waypointCount = 3;
    receiver->routeNumber = route;
    Outcome outcome;
    // chunk must not be 0, or offset would never advance. The last chunk may be shorter: 600 bytes
    // in chunks of 256 go in as 256, 256 and 88.
    for (size_t offset = 0; offset < stream.size(); offset += chunk) {
        int n = static_cast<int>(std::min(chunk, stream.size() - offset));
        long made = CountedDecode(*receiver, *state, stream.data() + offset, n, port);
        // Tested before the total is raised, so only the first allocating chunk sets the offset.
        if (made > 0 && outcome.allocations == 0) outcome.firstOffset = offset;
        outcome.allocations += made;
        receiver->ackPending = 0;  // served by the worker, outside the decoder
        receiver->stateSavePending = 0;
    }
    outcome.status = receiver->status;
    return outcome;
}

// The control for the tests below: their expected zero proves something only if the counter really
// sees allocations. A lower bound is used because the string object and its 200 characters may
// each need a block.
TEST(CountingAllocator, SeesAnAllocationMadeWhileCounting) {
    long before = gAllocations.load();
    gCounting = true;
    auto text = std::make_unique<std::string>(200, 'x');
    gCounting = false;
    EXPECT_GE(gAllocations.load() - before, 1);
    EXPECT_EQ(text->size(), 200u);
}

struct SyntheticCase {
    int device;
    size_t chunk;
};

class SyntheticStreams : public ::testing::TestWithParam<SyntheticCase> {};

// Each case decodes the same stream four times, each time with a fresh receiver: with routes -1
// and 200 on a working port, then without a port, then on a failing one.
TEST_P(SyntheticStreams, DecodeWithoutAllocating) {
    const SyntheticCase c = GetParam();
    const Bytes stream = synthetic::MixedStream();
    RecordingPort port;
    port.recordWrites = false;
    for (int32_t route : {-1, 200}) {
        Outcome o = Decode(c.device, stream, c.chunk, &port, route);
        EXPECT_EQ(o.allocations, 0) << "device " << c.device << ", chunks of " << c.chunk
                                     << ", route " << route << ": first allocating chunk at byte "
                                     << o.firstOffset;
        // The stream holds valid units for every known type, so the decoder
        // did get past framing; an unknown type must decode nothing.
        if (c.device >= 0 && c.device < kDeviceCount)
            EXPECT_GT(o.status, 0) << "device " << c.device << " decoded nothing";
        else
            EXPECT_EQ(o.status, 0) << "device " << c.device;
    }
    // Without a port, and with a port whose writes fail.
    EXPECT_EQ(Decode(c.device, stream, c.chunk, nullptr).allocations, 0);
    // Set only after the loop, because the same port object has to accept writes there.
    port.failWrites = true;
    EXPECT_EQ(Decode(c.device, stream, c.chunk, &port).allocations, 0);
}

// Runs from -1 to kDeviceCount inclusive, which adds one unknown type on either side of the valid
// range. Chunks of 1 byte split every longer unit across calls, while larger ones can bring
// several units in one call.
std::vector<SyntheticCase> AllSyntheticCases() {
    std::vector<SyntheticCase> cases;
    for (int device = -1; device <= kDeviceCount; ++device)
        for (size_t chunk : {1u, 7u, 64u, 256u, 700u}) cases.push_back({device, chunk});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(AllDevices, SyntheticStreams, ::testing::ValuesIn(AllSyntheticCases()),
                         [](const ::testing::TestParamInfo<SyntheticCase>& info) {
                             // Test names may hold only letters, digits and underscores, so -1 is
                             // spelled out, as in "deviceMinus1_chunk7".
                             return "device" + std::string(info.param.device < 0 ? "Minus1" : std::to_string(info.param.device)) +
                                    "_chunk" + std::to_string(info.param.chunk);
                         });

TEST(RealCaptures, DecodeWithoutAllocatingForEveryDeviceType) {
    const std::filesystem::path folder = corpus::Folder();
    // An unset variable skips the test, but a set one that leads to no folder fails it below.
    if (folder.empty()) GTEST_SKIP() << "VEXA_CORPUS_DIR is not set";
    // Has to precede Captures, whose directory_iterator throws when the folder cannot be opened.
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder << " is missing";
    auto files = corpus::Captures(folder);
    // Without captures the loops would not run and the test would pass having checked nothing.
    ASSERT_FALSE(files.empty()) << "no captures in " << folder;
    RecordingPort port;
    port.recordWrites = false;
    for (const auto& file : files) {
        const Bytes stream = corpus::AsSent(corpus::ReadFile(file));
        // An empty stream would feed no chunk at all and trivially show zero allocations.
        ASSERT_FALSE(stream.empty()) << file;
        // Each capture is run as every known type, also those it was not recorded from, so the
        // decoders meet foreign data as well. For that reason the status is not checked here.
        for (int device = 0; device < kDeviceCount; ++device) {
            Outcome o = Decode(device, stream, 256, &port);
            EXPECT_EQ(o.allocations, 0) << file.filename() << " as device " << device
                                         << ": first allocating chunk at byte " << o.firstOffset;
        }
    }
}

}  // namespace
}  // namespace vexa
