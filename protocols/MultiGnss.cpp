/*
 * Turns NMEA sentences from receivers that track several satellite systems into one position,
 * clock and sky view on the receiver record. Handlers that change the record parse first and then
 * take `receiver.lock`, so a sentence that does not parse leaves it alone. RMC, GGA and GNS put a
 * plausible position into the candidate fields, and Report copies it to the reported ones once the
 * fix indication allows. What one sentence has learnt is kept for the next in `unit.state.cycle`.
 * GSA lists the satellites in use and GSV fills the sky view; both refresh the used marks, so
 * either may come first.
 */
#include "protocols/MultiGnss.h"

#include <mutex>
#include <optional>

#include "protocols/DecoderState.h"
#include "protocols/Fields.h"
#include "protocols/Nmea.h"
#include "receiver/GpsReceiver.h"

namespace vexa {
namespace {

using nmea::kKnotsToMph;
using nmea::kMetresToFeet;

// The talker is read from the second and third characters of the address field, as in $GPGSV,
// hence the minimum length of three.
GnssSystem SystemOfTalker(std::string_view address) {
    if (address.size() < 3) return GnssUnknown;
    const char a = address[1], b = address[2];
    if (a == 'G' && b == 'P') return GnssGps;
    if (a == 'G' && b == 'L') return GnssGlonass;
    if (a == 'G' && b == 'A') return GnssGalileo;
    if ((a == 'G' && b == 'B') || (a == 'B' && b == 'D')) return GnssBeidou;
    if (a == 'G' && b == 'Q') return GnssQzss;
    if (a == 'G' && b == 'I') return GnssNavic;
    return GnssUnknown;  // GN: the satellite numbers tell
}

// The numbering that receivers use for a combined (GN) talker.
GnssSystem SystemOfPrn(int prn) {
    // Numbers in the gaps between the ranges, such as 97, stay unknown. BeiDou has two ranges, 201
    // to 264 and 401 to 437.
    if (prn >= 1 && prn <= 64) return GnssGps;  // SBAS 33 to 64 flies with GPS
    if (prn >= 65 && prn <= 96) return GnssGlonass;
    if (prn >= 193 && prn <= 200) return GnssQzss;
    if (prn >= 201 && prn <= 264) return GnssBeidou;
    if (prn >= 301 && prn <= 336) return GnssGalileo;
    if (prn >= 401 && prn <= 437) return GnssBeidou;
    return GnssUnknown;
}

// "HH:MM:SS" and the fraction kept apart; a field that is no time empties both.
void SetClock(CGpsReceiver& receiver, std::string_view field) {
    // 001031.00 becomes "00:10:31" with a fraction of 0. The caller holds the lock, since text and
    // fraction must change together.
    std::optional<ClockTime> t = ParseClockTime(field);
    if (!t) {
        receiver.gpsTime[0] = '\0';
        receiver.timeFraction = 0.0;
        return;
    }
    const char text[] = {static_cast<char>('0' + t->hours / 10),   static_cast<char>('0' + t->hours % 10),   ':',
                         static_cast<char>('0' + t->minutes / 10), static_cast<char>('0' + t->minutes % 10), ':',
                         static_cast<char>('0' + t->seconds / 10), static_cast<char>('0' + t->seconds % 10), '\0'};
    // The size counts the closing zero, so the copy below also ends the string.
    static_assert(sizeof text <= kTextSize);
    for (size_t i = 0; i < sizeof text; ++i) receiver.gpsTime[i] = text[i];
    receiver.timeFraction = t->fraction;
}

// What the receiver's own fix indication says now: GSA where it sends one,
// else GGA's quality, else the RMC that brought the position.
int Dimension(const GnssCycle& cycle) {
    // Returns 1 for no fix, 2 or 3 for a fix. A GSA value outranks GGA, so a stored 1 holds the
    // position back even when GGA reports a good quality.
    if (cycle.gsaFix > 0) return cycle.gsaFix;
    if (cycle.ggaQuality > 0) return cycle.altitudeKnown ? 3 : 2;
    if (cycle.ggaQuality == 0) return 1;
    // Reached with a negative quality, when neither GSA nor GGA has spoken; RMC carries no
    // altitude, so the fix counts as two-dimensional.
    return 2;
}

// Under the lock. The candidate, decoded from this cycle, becomes the
// reported position when the receiver says it has a fix.
void Report(CGpsReceiver& receiver, GnssCycle& cycle) {
    const int dimension = Dimension(cycle);
    if (dimension < 2) {
        receiver.status = 1;
        return;
    }
    // A fix indication alone, say from a GSA ahead of the first position, does not raise the
    // status; that waits until a candidate has been taken.
    if (!cycle.positionFresh) return;
    // Must be tested before the status is overwritten below: only the step from no fix to a fix
    // asks for a save, not each later position.
    if (receiver.status.load() < 2) receiver.stateSavePending = 1;
    receiver.latitude = receiver.candidateLatitude;
    receiver.longitude = receiver.candidateLongitude;
    receiver.status = dimension;
    receiver.positionAcquired = 1;
}

// Clearing the flag keeps a later GSA from reporting a candidate from before the loss. The last
// reported latitude and longitude stay in place.
void NoFix(CGpsReceiver& receiver, GnssCycle& cycle) {
    cycle.positionFresh = false;
    receiver.status = 1;
}

void TakePosition(CGpsReceiver& receiver, GnssCycle& cycle, const std::optional<LatLon>& p) {
    // A missing or implausible position leaves the candidate and its flag as they were.
    if (!p || !IsPlausiblePosition(receiver.config, p->latitude, p->longitude)) return;
    receiver.candidateLatitude = p->latitude;
    receiver.candidateLongitude = p->longitude;
    cycle.positionFresh = true;
}

// The number is compared within one system's list only, so equal numbers in two constellations are
// not mixed up.
bool IsUsed(const GnssCycle& cycle, GnssSystem system, int prn) {
    for (int i = 0; i < cycle.usedCount[system]; ++i)
        if (cycle.used[system][i] == prn) return true;
    return false;
}

// Goes over the whole sky view, since a new GSA list can both add and drop satellites that earlier
// GSV sentences brought in.
void MarkUsed(CGpsReceiver& receiver, const GnssCycle& cycle) {
    SkyView& sky = receiver.sky;
    for (int i = 0; i < sky.count; ++i) {
        SatelliteInfo& s = sky.satellites[i];
        s.used = IsUsed(cycle, static_cast<GnssSystem>(s.system), s.prn) ? 1 : 0;
    }
}

// Closes the gaps in place and keeps the order; `kept` never passes `i`, so no entry is
// overwritten before it has been looked at.
void RemoveSystem(SkyView& sky, GnssSystem system) {
    int kept = 0;
    for (int i = 0; i < sky.count; ++i)
        if (sky.satellites[i].system != system) sky.satellites[kept++] = sky.satellites[i];
    sky.count = kept;
}

// Clamps to -1 to 999 before the cast, so 1200 becomes 999 rather than a value wrapped to 16 bits.
int16_t Narrow(int value) { return static_cast<int16_t>(value < -1 ? -1 : value > 999 ? 999 : value); }

}  // namespace

// $GNRMC,001031.00,A,4404.13993,N,12118.86023,W,0.146,,100117,,,A,V*1B
void OnMultiGnssRmc(const Unit& unit, const SentenceFields& fields) {
    std::optional<Rmc> rmc = ParseRmc(fields);
    if (!rmc) return;
    CGpsReceiver& receiver = unit.receiver;
    GnssCycle& cycle = unit.state.cycle;
    std::lock_guard guard(receiver.lock);
    SetClock(receiver, rmc->time);
    nmea::SetDateText(receiver.gpsDate, rmc->date);
    // Clock and date are already stored by now, as a receiver can know the time without a fix.
    // Speed and heading keep their former values.
    if (rmc->status != 'A' || rmc->mode == 'N') {
        NoFix(receiver, cycle);
        return;
    }
    receiver.speed = nmea::Scaled(rmc->speedKnots, kKnotsToMph);
    receiver.heading = rmc->course;
    nmea::TakeVariation(receiver, *rmc);
    // Has to come before Report, which publishes the candidate and looks at the flag set here.
    TakePosition(receiver, cycle, rmc->position);
    Report(receiver, cycle);
}

namespace {
void ApplyFixSentence(const Unit& unit, std::string_view time, const std::optional<LatLon>& position, int quality,
                      int satellites, std::optional<double> hdop, std::optional<double> altitude,
                      std::optional<double> geoidSeparation) {
    CGpsReceiver& receiver = unit.receiver;
    GnssCycle& cycle = unit.state.cycle;
    std::lock_guard guard(receiver.lock);
    SetClock(receiver, time);
    // Stored ahead of the check below because Dimension reads it, also when a later GSA or RMC
    // calls Report.
    cycle.ggaQuality = quality;
    receiver.satellitesInUse = satellites;
    if (hdop) receiver.hdop = *hdop;
    nmea::TakeQuality(receiver, quality, geoidSeparation);
    if (quality <= 0) {
        NoFix(receiver, cycle);
        return;
    }
    // Without a GSA fix value this decides between 3 and 2 in Dimension. A missing altitude leaves
    // the former elevation standing.
    cycle.altitudeKnown = altitude.has_value();
    if (altitude) receiver.elevation = nmea::Scaled(*altitude, kMetresToFeet);
    TakePosition(receiver, cycle, position);
    Report(receiver, cycle);
}
}  // namespace

// $GNGGA,001031.00,4404.13993,N,12118.86023,W,2,12,0.98,1113.0,M,-21.3,M,,0000*5F
void OnMultiGnssGga(const Unit& unit, const SentenceFields& fields) {
    std::optional<Gga> g = ParseGga(fields);
    if (g) ApplyFixSentence(unit, g->time, g->position, g->quality, g->satellites, g->hdop, g->altitude, g->geoidSeparation);
}

// $GNGNS,074150.799,4404.1399,N,12118.8602,W,AANN,12,0.9,1113.0,-21.3,,,V*hh
void OnMultiGnssGns(const Unit& unit, const SentenceFields& fields) {
    std::optional<Gns> g = ParseGns(fields);
    if (!g) return;
    bool fix = false;
    // One letter per constellation: "AANN" has a fix through its first two and passes as quality
    // 1, while "NN" or an empty mode gives 0.
    for (char c : g->mode) fix = fix || (c != 'N' && c != ' ');
    ApplyFixSentence(unit, g->time, g->position, fix ? 1 : 0, g->satellites, g->hdop, g->altitude, g->geoidSeparation);
}

// $GNGSA,A,3,80,71,73,79,69,,,,,,,,1.83,1.09,1.47,2*0C
void OnMultiGnssGsa(const Unit& unit, const SentenceFields& fields) {
    std::optional<Gsa> g = ParseGsa(fields);
    if (!g) return;
    CGpsReceiver& receiver = unit.receiver;
    GnssCycle& cycle = unit.state.cycle;
    // A system id in the sentence wins over the talker, which for GN would say nothing. The cast
    // needs the values of GnssSystem to match the ids sent.
    GnssSystem system = g->systemId >= 1 && g->systemId < kGnssSystems ? static_cast<GnssSystem>(g->systemId)
                                                                       : SystemOfTalker(fields[0]);
    std::lock_guard guard(receiver.lock);
    // Which constellations this sentence speaks for: its own, or for a GN
    // talker without a system id, those its satellite numbers belong to.
    bool cleared[kGnssSystems] = {};
    for (uint16_t prn : g->prns) {
        if (prn == 0) continue;
        GnssSystem s = system != GnssUnknown ? system : SystemOfPrn(prn);
        // A list is emptied at the first satellite of its system in this sentence, so a GSA for
        // GLONASS leaves the GPS list from the sentence before it intact.
        if (!cleared[s]) {
            cleared[s] = true;
            cycle.usedCount[s] = 0;
        }
        // Satellites beyond the slots are dropped and so will not be marked as used.
        if (cycle.usedCount[s] < GnssCycle::kUsedSlots) cycle.used[s][cycle.usedCount[s]++] = prn;
    }
    // A sentence that names its system but lists no satellites means none is in use; the loop
    // above never reached that list.
    if (system != GnssUnknown && !cleared[system]) cycle.usedCount[system] = 0;
    MarkUsed(receiver, cycle);
    nmea::TakeDilutions(receiver, *g);
    // Set before Report, whose Dimension prefers this value to the GGA quality.
    cycle.gsaFix = g->fix;
    if (g->fix < 2) {
        NoFix(receiver, cycle);
        return;
    }
    Report(receiver, cycle);
}

// $GPGSV,3,1,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00*74
void OnMultiGnssGsv(const Unit& unit, const SentenceFields& fields) {
    std::optional<Gsv> g = ParseGsv(fields);
    if (!g) return;
    CGpsReceiver& receiver = unit.receiver;
    GnssCycle& cycle = unit.state.cycle;
    const GnssSystem talker = SystemOfTalker(fields[0]);
    std::lock_guard guard(receiver.lock);
    SkyView& sky = receiver.sky;
    if (g->number == 1 && talker != GnssUnknown) {
        // A new view of the constellation begins with the first sentence of
        // its first signal's group; other signals' groups add to it. The
        // signal is kept as id + 2, so that 0 is none yet.
        const int16_t signal = static_cast<int16_t>(g->signalId + 2);
        // If signal 1 comes first it is stored as 3 and clears the view. A group for signal 6,
        // kept as 8, then only adds, and the next first sentence for signal 1 clears again.
        if (cycle.clearingSignal[talker] == 0 || cycle.clearingSignal[talker] == signal) {
            cycle.clearingSignal[talker] = signal;
            RemoveSystem(sky, talker);
        }
    }
    for (int k = 0; k < g->count; ++k) {
        const GsvSatellite& in = g->satellites[static_cast<size_t>(k)];
        // Under a GN talker each satellite is placed by its number. No view is cleared for that
        // talker, so its satellites are updated in place.
        const GnssSystem system = talker != GnssUnknown ? talker : SystemOfPrn(in.prn);
        if (in.prn <= 0 || in.prn > 65535) continue;
        SatelliteInfo* slot = nullptr;
        for (int i = 0; i < sky.count && !slot; ++i)
            if (sky.satellites[i].system == system && sky.satellites[i].prn == in.prn) slot = &sky.satellites[i];
        if (!slot) {
            // Goes on instead of stopping, because later satellites in the sentence may already
            // have a slot to update.
            if (sky.count >= kMaxSatellites) continue;
            slot = &sky.satellites[sky.count++];
            *slot = SatelliteInfo{};
            slot->prn = static_cast<uint16_t>(in.prn);
            slot->system = system;
        }
        // A negative angle counts as not given, so a further signal's group without angles does
        // not wipe out those already known.
        if (in.elevation >= 0) slot->elevation = Narrow(in.elevation);
        if (in.azimuth >= 0) slot->azimuth = Narrow(in.azimuth);
        // Of a satellite's signals, the strongest one stands for it.
        if (in.snr > slot->snr) slot->snr = Narrow(in.snr);
        // Uses the list from the latest GSA, so a satellite that enters the view after it is
        // marked at once.
        slot->used = IsUsed(cycle, system, in.prn) ? 1 : 0;
    }
}

// $GPVTG,054.7,T,034.4,M,005.5,N,010.2,K,A*25
void OnMultiGnssVtg(const Unit& unit, const SentenceFields& fields) {
    std::optional<Vtg> v = ParseVtg(fields);
    if (!v || v->mode == 'N' || (!v->course && !v->speedKnots)) return;
    CGpsReceiver& receiver = unit.receiver;
    std::lock_guard guard(receiver.lock);
    // Without a fix, speed and course are ignored rather than shown as current.
    if (receiver.status.load() < 2) return;
    if (v->speedKnots) receiver.speed = nmea::Scaled(*v->speedKnots, kKnotsToMph);
    // A course outside 0 up to but not including 360 is stored as 0, so 360.0 becomes 0.0.
    if (v->course) receiver.heading = *v->course >= 0.0 && *v->course < 360.0 ? *v->course : 0.0;
}

// $GPZDA,201530.00,04,07,2002,00,00*60
void OnMultiGnssZda(const Unit& unit, const SentenceFields& fields) {
    std::optional<Zda> z = ParseZda(fields);
    // The time is tried here first because SetClock would blank the clock on a bad field.
    if (!z || !ParseClockTime(z->time)) return;
    // These limits also keep day and month to two digits for the text below. Day 31 passes in any
    // month.
    if (z->day < 1 || z->day > 31 || z->month < 1 || z->month > 12 || z->year < 1980 || z->year > 9999) return;
    // 04,07,2002 gives "040702", day first. The array has no closing zero, so its length is passed
    // along with it.
    const int year = z->year % 100;
    const char date[] = {static_cast<char>('0' + z->day / 10), static_cast<char>('0' + z->day % 10),
                         static_cast<char>('0' + z->month / 10), static_cast<char>('0' + z->month % 10),
                         static_cast<char>('0' + year / 10), static_cast<char>('0' + year % 10)};
    CGpsReceiver& receiver = unit.receiver;
    std::lock_guard guard(receiver.lock);
    SetClock(receiver, z->time);
    nmea::SetDateText(receiver.gpsDate, std::string_view(date, sizeof date));
}

// $GPGST,172814.0,0.006,0.023,0.020,273.6,0.023,0.020,0.031*6A
// Read for its check and its shape; the record keeps no error estimates.
void OnMultiGnssGst(const Unit&, const SentenceFields& fields) { (void)ParseGst(fields); }

}  // namespace vexa
