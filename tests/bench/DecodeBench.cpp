// Speed of DecodeInput on a mixed stream: every shared capture one after the
// other (or the project's sample capture when VEXA_CORPUS_DIR is unset),
// handed over in 256-byte reads as the worker would; and on streams of one
// kind each: the RMC, GGA and GSA lines alone, Garmin binary packets, Rockwell
// binary messages, and today's multi-GNSS receivers. Built with a minmea
// checkout (VEXA_MINMEA_DIR), it also measures that parser on the RMC, GGA
// and GSA lines, handed to it one by one, as a peer.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

#include "CorpusFiles.h"
#include "Synthetic.h"
#include "protocols/Decoder.h"
#include "receiver/GpsReceiver.h"
#include "receiver/ReceiverConfig.h"

#ifdef VEXA_WITH_MINMEA
#include <minmea.h>
#endif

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

// The captures of `folder` as sent, one after the other.
Bytes Captures(const std::filesystem::path& folder) {
    Bytes bytes;
    for (const auto& file : vexa::corpus::Captures(folder)) {
        Bytes one = vexa::corpus::AsSent(vexa::corpus::ReadFile(file));
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    return bytes;
}

const Stream& MixedStream() {
    static const Stream stream = [] {
        Stream s;
        std::filesystem::path folder = vexa::corpus::Folder();
        if (!folder.empty() && std::filesystem::is_directory(folder)) {
            s.bytes = Captures(folder);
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

// The lines of the mixed stream that begin with one of `starts`, whole.
Stream LinesOf(const Stream& from, std::initializer_list<std::string_view> starts) {
    Stream s;
    s.source = from.source;
    const Bytes& b = from.bytes;
    for (size_t i = 0; i < b.size();) {
        size_t end = i;
        while (end < b.size() && b[end] != '\n') ++end;
        if (end < b.size()) ++end;
        std::string_view line(reinterpret_cast<const char*>(b.data() + i), end - i);
        for (std::string_view start : starts)
            if (line.starts_with(start)) {
                s.bytes.insert(s.bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(i),
                               b.begin() + static_cast<std::ptrdiff_t>(end));
                ++s.sentences;
                break;
            }
        i = end;
    }
    return s;
}

// The position sentences alone, the ones every NMEA decoder reads: the same
// lines a peer parser is measured on.
void BM_DecodeRmcGgaGsa(benchmark::State& state) {
    static const Stream s = LinesOf(MixedStream(), {"$GPRMC", "$GPGGA", "$GPGSA"});
    state.SetLabel(s.source);
    Run(state, s.bytes, s.sentences, 7, 256);
}
BENCHMARK(BM_DecodeRmcGgaGsa);

#ifdef VEXA_WITH_MINMEA
// One line through minmea: checked and told apart (minmea_sentence_id),
// parsed, and its numbers made floating point, as the decoder's record holds
// them. Returns a sum of them, so that nothing is optimised away.
float MinmeaLine(const char* line, long& parsed) {
    switch (minmea_sentence_id(line, false)) {
    case MINMEA_SENTENCE_RMC: {
        minmea_sentence_rmc rmc;
        if (!minmea_parse_rmc(&rmc, line)) return 0.0f;
        ++parsed;
        return minmea_tocoord(&rmc.latitude) + minmea_tocoord(&rmc.longitude) + minmea_tofloat(&rmc.speed) +
               minmea_tofloat(&rmc.course);
    }
    case MINMEA_SENTENCE_GGA: {
        minmea_sentence_gga gga;
        if (!minmea_parse_gga(&gga, line)) return 0.0f;
        ++parsed;
        return minmea_tocoord(&gga.latitude) + minmea_tocoord(&gga.longitude) + minmea_tofloat(&gga.altitude) +
               static_cast<float>(gga.fix_quality);
    }
    case MINMEA_SENTENCE_GSA: {
        minmea_sentence_gsa gsa;
        if (!minmea_parse_gsa(&gsa, line)) return 0.0f;
        ++parsed;
        return minmea_tofloat(&gsa.pdop) + minmea_tofloat(&gsa.hdop) + minmea_tofloat(&gsa.vdop) +
               static_cast<float>(gsa.fix_type + gsa.sats[0]);
    }
    default:
        return 0.0f;
    }
}

void MinmeaCounters(benchmark::State& state, const Stream& s, long parsed) {
    const auto passes = static_cast<double>(state.iterations());
    state.SetLabel(s.source);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.bytes.size()));
    state.counters["sentences"] =
        benchmark::Counter(static_cast<double>(s.sentences) * passes, benchmark::Counter::kIsRate);
    state.counters["parsed"] = static_cast<double>(parsed) / passes;
}

// The same lines through minmea, split and terminated beforehand: minmea is
// spared the framing the decoder does (gathering the lines from the same
// 256-byte reads costs it about as much as its strlen saves).
void BM_MinmeaRmcGgaGsa(benchmark::State& state) {
    static const Stream s = LinesOf(MixedStream(), {"$GPRMC", "$GPGGA", "$GPGSA"});
    static const std::vector<char> text = [] {
        std::vector<char> t(s.bytes.begin(), s.bytes.end());
        for (char& c : t)
            if (c == '\n') c = '\0';
        return t;
    }();
    if (text.empty()) return state.SkipWithError("empty stream");
    long parsed = 0;
    for (auto _ : state) {
        float sum = 0.0f;
        for (size_t at = 0; at < text.size(); at += std::strlen(text.data() + at) + 1)
            sum += MinmeaLine(text.data() + at, parsed);
        benchmark::DoNotOptimize(sum);
    }
    MinmeaCounters(state, s, parsed);
}
BENCHMARK(BM_MinmeaRmcGgaGsa);

#endif

// Garmin binary packets, DLE stuffing among them, for a Garmin GPS 45.
void BM_DecodeGarmin(benchmark::State& state) {
    static const Stream s = [] {
        Stream g;
        std::filesystem::path folder = vexa::corpus::Folder();
        if (!folder.empty()) g.bytes = vexa::corpus::AsSent(vexa::corpus::ReadFile(folder / "garmin18x-bin.log"));
        g.sentences = CountUnits(g.bytes);
        g.source = folder.string();
        return g;
    }();
    if (s.bytes.empty()) return state.SkipWithError("the Garmin capture needs VEXA_CORPUS_DIR");
    state.SetLabel(s.source);
    Run(state, s.bytes, s.sentences, 3, 256);
}
BENCHMARK(BM_DecodeGarmin);

// Today's receivers: every constellation's talker, GSV and the rest.
void BM_DecodeMultiGnss(benchmark::State& state) {
    static const Stream s = [] {
        Stream m;
        std::filesystem::path folder = vexa::corpus::Folder();
        if (!folder.empty() && std::filesystem::is_directory(folder.parent_path() / "gpsd-gnss")) {
            m.bytes = Captures(folder.parent_path() / "gpsd-gnss");
            m.source = (folder.parent_path() / "gpsd-gnss").string();
        }
        m.sentences = CountUnits(m.bytes);
        return m;
    }();
    if (s.bytes.empty()) return state.SkipWithError("the multi-GNSS captures need VEXA_CORPUS_DIR");
    state.SetLabel(s.source);
    Run(state, s.bytes, s.sentences, 8, 256);
}
BENCHMARK(BM_DecodeMultiGnss);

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
