// Speed of DecodeInput on a mixed stream: every shared capture one after the
// other (or the project's sample capture when VEXA_CORPUS_DIR is unset),
// handed over in 256-byte reads as the worker would.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "CorpusFiles.h"
#include "Synthetic.h"
#include "protocols/Decoder.h"
#include "receiver/GpsReceiver.h"
#include "receiver/ReceiverConfig.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Stream {
    Bytes bytes;
    long sentences = 0;  // NMEA sentences and Garmin packets in it
    std::string source;
};

long CountUnits(const Bytes& s) {
    long units = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        bool lineStart = i == 0 || s[i - 1] == '\n';
        units += lineStart && s[i] == '$';
        units += i > 0 && s[i] == 0x03 && s[i - 1] == 0x10;
    }
    return units;
}

const Stream& MixedStream() {
    static const Stream stream = [] {
        Stream s;
        std::filesystem::path folder = vexa::corpus::Folder();
        if (!folder.empty() && std::filesystem::is_directory(folder)) {
            for (const auto& file : vexa::corpus::Captures(folder)) {
                Bytes one = vexa::corpus::AsSent(vexa::corpus::ReadFile(file));
                s.bytes.insert(s.bytes.end(), one.begin(), one.end());
            }
            s.source = folder.string();
        } else {
            s.bytes = vexa::corpus::AsSent(vexa::corpus::ReadFile(VEXA_SAMPLE_CAPTURE));
            s.source = VEXA_SAMPLE_CAPTURE;
        }
        s.sentences = CountUnits(s.bytes);
        return s;
    }();
    return stream;
}

std::unique_ptr<vexa::CGpsReceiver> Receiver(int device) {
    auto r = std::make_unique<vexa::CGpsReceiver>();
    r->config.deviceIndex = device;
    vexa::SetStartPosition(r->config, 42.5, -71.5);
    r->latitude = r->candidateLatitude = 42.5;
    r->longitude = r->candidateLongitude = -71.5;
    r->linkDevice = device;
    return r;  // no port: replies are not what is measured
}

void Run(benchmark::State& state, const Bytes& bytes, long units, int device, size_t chunk) {
    if (bytes.empty()) {
        state.SkipWithError("empty stream");
        return;
    }
    auto receiver = Receiver(device);
    auto decoder = std::make_unique<vexa::DecoderState>();
    for (auto _ : state) {
        for (size_t offset = 0; offset < bytes.size(); offset += chunk) {
            size_t n = std::min(chunk, bytes.size() - offset);
            vexa::DecodeInput(*receiver, *decoder, bytes.data() + offset, static_cast<int>(n));
            decoder->replies.Clear();
        }
        receiver->ackPending = 0;
        benchmark::DoNotOptimize(receiver->latitude);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
    state.counters["sentences"] = benchmark::Counter(static_cast<double>(units) * static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}

// The captures as a generic NMEA receiver: lines and Garmin packets.
void BM_DecodeMixed(benchmark::State& state) {
    const Stream& s = MixedStream();
    state.SetLabel(s.source);
    Run(state, s.bytes, s.sentences, 7, static_cast<size_t>(state.range(0)));
}
BENCHMARK(BM_DecodeMixed)->Arg(256)->Arg(32);

// Binary messages of the Rockwell receivers, for comparison.
void BM_DecodeRockwell(benchmark::State& state) {
    static const Bytes bytes = [] {
        Bytes b;
        for (int i = 0; i < 50; ++i) {
            Bytes one = vexa::synthetic::RockwellStream();
            b.insert(b.end(), one.begin(), one.end());
        }
        return b;
    }();
    // Messages counted as units here.
    long units = 0;
    for (size_t i = 0; i + 1 < bytes.size(); ++i) units += bytes[i] == 0xFF && bytes[i + 1] == 0x81;
    Run(state, bytes, units, static_cast<int>(state.range(0)), 256);
}
BENCHMARK(BM_DecodeRockwell)->Arg(4)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
