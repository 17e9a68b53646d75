/*
 * Turns NMEA sentences into plain structs and applies them to a receiver record. Each parser has a
 * text form, which checks the sentence's address and splits it, and a field form, which does the
 * reading; handlers use the field form, then take the record's lock to store the result. Positions
 * move in two steps: RMC and GGA only set a candidate, and a GSA that reports a fix copies the
 * candidate to the published latitude and longitude. The receiver type that is silent before its
 * fix publishes straight from RMC instead. Unreadable fields become empty optionals, zeros or -1
 * rather than errors, so one bad field does not discard the rest of its sentence.
 */
#include "protocols/Nmea.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>

#include "platform/Decimal.h"
#include "protocols/DecoderState.h"
#include "protocols/Fields.h"
#include "protocols/Sentences.h"
#include "receiver/GpsReceiver.h"

namespace vexa {
namespace {

using nmea::kKnotsToMph;
using nmea::kMetresToFeet;

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The range from tab to carriage return takes in line feed, vertical tab and form feed, the set
// isspace accepts in the C locale.
constexpr bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The field object may be a temporary in the text parsers because the views it hands out point
// into the sentence text. That text must therefore outlive any parsed struct that holds views.
SentenceFields FieldsOf(std::string_view sentence) {
    return SentenceFields(reinterpret_cast<const uint8_t*>(sentence.data()), sentence.size());
}

char FirstChar(std::string_view field) { return field.empty() ? '\0' : field[0]; }

// One bad coordinate drops the pair, so a latitude is never passed on without its longitude.
std::optional<LatLon> PositionOf(std::string_view lat, std::string_view ns, std::string_view lon,
                                 std::string_view ew) {
    LatLon p;
    if (!ParsePosition(lat, ns, lon, ew, p.latitude, p.longitude)) return std::nullopt;
    return p;
}

// The integer at the start of a field, as atoi reads it, within int range.
int LeadingInt(std::string_view field) {
    // The usual field, a few digits or none, in one loop.
    if (field.size() <= 8) {
        int digits = 0;
        size_t at = 0;
        for (; at < field.size(); ++at) {
            // A character below '0' wraps to a large unsigned number, so the single test against 9
            // rejects characters on both sides of the digits.
            const unsigned digit = static_cast<unsigned char>(field[at]) - unsigned{'0'};
            if (digit > 9) break;
            digits = digits * 10 + static_cast<int>(digit);
        }
        // Reached at the end only if every character was a digit. An empty field gives 0 here, and
        // "08.5" stops at the point and is read again by the general path below, which gives 8.
        if (at == field.size()) return digits;
    }
    size_t i = 0;
    while (i < field.size() && IsSpace(field[i])) ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
    long value = 0;
    // Digits are consumed but no longer added once the value has nine significant ones, which
    // keeps it within int: "12345678901" gives 123456789. The largest result is 999999999, so the
    // negation below cannot overflow either.
    for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i)
        if (value < 100000000) value = value * 10 + (field[i] - '0');
    return static_cast<int>(negative ? -value : value);
}


// ddmm.mmmm (two degree digits) or dddmm.mmmm (three); the minutes are the
// decimal number after the degrees, "48" alone reading as 48 degrees. Leading
// white space is skipped, as atof skips it: " 4807.038" is 48 degrees.
template <int degreeDigits>
bool ParseCoordinate(std::string_view field, double& value) {
    constexpr auto degreeCount = static_cast<size_t>(degreeDigits);
    // The usual field, "4807.038", read whole: the minutes are its digits
    // behind the degrees.
    if (std::optional<decimal::PlainDigits> block = decimal::ReadPlainBlock(field.data(), field.size(), degreeCount)) {
        int degrees = 0;
        for (size_t i = 0; i < degreeCount; ++i) degrees = degrees * 10 + (field[i] - '0');
        // For "4807.038" the degrees are 48, the mantissa 7038 and the fraction digits 3, so the
        // minutes are 7.038 and the value is 48 + 0.1173 = 48.1173.
        value = degrees + static_cast<double>(block->mantissa) / decimal::kPowers[block->fractionDigits] / 60.0;
        return true;
    }
    while (!field.empty() && IsSpace(field.front())) field.remove_prefix(1);
    // The length is tested after the white space is gone, so the loop below can index the degree
    // digits without running past the field.
    if (field.size() < static_cast<size_t>(degreeDigits)) return false;
    int degrees = 0;
    for (int i = 0; i < degreeDigits; ++i) {
        if (!IsDigit(field[static_cast<size_t>(i)])) return false;
        degrees = degrees * 10 + (field[static_cast<size_t>(i)] - '0');
    }
    std::string_view rest = field.substr(static_cast<size_t>(degreeDigits));
    // Minutes are unsigned; text that is no number, or one out of range, is no position.
    std::optional<double> minutes = 0.0;
    // ReadDecimal is reached only when the text starts with a digit or a point, which is what
    // keeps a sign out of the minutes. With nothing behind the degrees the minutes keep their
    // initial 0.0.
    if (!rest.empty() && ((!IsDigit(rest[0]) && rest[0] != '.') || !(minutes = ReadDecimal(rest)))) return false;
    value = degrees + *minutes / 60.0;
    return true;
}

// hhmmss and ddmmyy become "hh:mm:ss" and "mm/dd/yy"; any other length gives "".
void SetTimeText(char (&out)[kTextSize], std::string_view field) {
    if (field.size() != 6) {
        out[0] = '\0';
        return;
    }
    // Eight characters and the terminator make nine bytes, which must fit in kTextSize. "123519"
    // becomes "12:35:19".
    const char text[] = {field[0], field[1], ':', field[2], field[3], ':', field[4], field[5], '\0'};
    std::memcpy(out, text, sizeof text);
}

void DateText(char (&out)[kTextSize], std::string_view field) {
    if (field.size() != 6) {
        out[0] = '\0';
        return;
    }
    // Day and month change places: "230394" becomes "03/23/94".
    const char text[] = {field[2], field[3], '/', field[0], field[1], '/', field[4], field[5], '\0'};
    std::memcpy(out, text, sizeof text);
}

// Text too long for the buffer is cut, and the result is terminated in either case.
void SetText(char (&out)[kTextSize], const char* text) {
    size_t n = std::strlen(text);
    if (n >= kTextSize) n = kTextSize - 1;
    std::memcpy(out, text, n);
    out[n] = '\0';
}

}  // namespace

bool IsPlausiblePosition(const ReceiverConfig& config, double latitude, double longitude) {
    // Written as a negated conjunction so that NaN, for which every comparison is false, is
    // refused along with values out of range. The poles and the 180 degree meridian are refused
    // too.
    if (!(latitude > -90.0 && latitude < 90.0 && longitude > -180.0 && longitude < 180.0)) return false;
    // Only the signs are compared. A configured coordinate of 0 has no sign to match, so with one
    // no position is accepted.
    bool sameLat = (latitude > 0 && config.latitude > 0) || (latitude < 0 && config.latitude < 0);
    bool sameLon = (longitude > 0 && config.longitude > 0) || (longitude < 0 && config.longitude < 0);
    return sameLat && sameLon;
}

bool ParsePosition(std::string_view latitude, std::string_view northSouth, std::string_view longitude,
                   std::string_view eastWest, double& lat, double& lon) {
    double a = 0.0, b = 0.0;
    // Both coordinates are read into locals first, so lat and lon keep their old values when
    // either fails.
    if (!ParseCoordinate<2>(latitude, a) || !ParseCoordinate<3>(longitude, b)) return false;
    // Only a leading upper-case N or E gives a positive value; any other hemisphere text, an empty
    // field included, gives a negative one.
    lat = !northSouth.empty() && northSouth[0] == 'N' ? a : -a;
    lon = !eastWest.empty() && eastWest[0] == 'E' ? b : -b;
    return true;
}

namespace nmea {

bool IsType(std::string_view sentence, std::string_view type) {
    // The 3 stands for the dollar sign and a two-character talker, so "$GPRMC" and "$GNRMC" both
    // match "RMC". The size test comes first because substr throws when its start lies beyond the
    // end.
    return sentence.size() >= 3 + type.size() && sentence[0] == '$' && sentence.substr(3, type.size()) == type;
}

// Gives the file-local DateText a name other handlers can call. The header spells the array size
// as 10, so kTextSize must stay 10 for the declaration and this definition to be the same
// function.
void SetDateText(char (&out)[kTextSize], std::string_view field) { DateText(out, field); }

// NaN stands for no variation. It is written for every RMC, so a sentence without the field clears
// an earlier reading.
void TakeVariation(CGpsReceiver& receiver, const Rmc& rmc) {
    receiver.magneticVariation = rmc.variation.value_or(std::numeric_limits<double>::quiet_NaN());
}

void TakeQuality(CGpsReceiver& receiver, int quality, std::optional<double> geoidSeparation) {
    // Quality is a single digit in GGA; any other number is stored as -1, apart from 0, which
    // means no fix.
    receiver.fixQuality = quality >= 0 && quality <= 9 ? quality : -1;
    // A separation beyond the geoid's own range is no reading of it.
    receiver.geoidSeparation = geoidSeparation && std::fabs(*geoidSeparation) < 200.0
                                   ? *geoidSeparation
                                   : std::numeric_limits<double>::quiet_NaN();
}

void TakeDilutions(CGpsReceiver& receiver, const Gsa& gsa) {
    auto take = [](double& to, std::optional<double> from) {
        // A missing or out-of-range dilution leaves the earlier value in place, unlike the
        // variation and geoid separation, which are reset to NaN.
        if (from && std::isfinite(*from) && *from > 0.0 && *from < 100.0) to = *from;
    };
    take(receiver.pdop, gsa.pdop);
    take(receiver.hdop, gsa.hdop);
    take(receiver.vdop, gsa.vdop);
}

double Scaled(double value, double scale) {
    double scaled = value * scale;
    return std::isfinite(scaled) ? scaled : 0.0;
}

}  // namespace nmea

// This form checks the sentence type; the field form does not, so whoever calls that one must
// already have matched the type. The other sentence parsers are split the same way.
std::optional<Rmc> ParseRmc(std::string_view sentence) {
    if (!nmea::IsType(sentence, "RMC")) return std::nullopt;
    return ParseRmc(FieldsOf(sentence));
}

std::optional<Rmc> ParseRmc(const SentenceFields& f) {
    std::optional<Rmc> read(std::in_place);  // filled where it is returned, not copied there
    Rmc& r = *read;
    r.time = f[1];
    r.status = FirstChar(f[2]);
    r.position = PositionOf(f[3], f[4], f[5], f[6]);
    r.speedKnots = DecimalOrZero(f[7]);
    r.course = DecimalOrZero(f[8]);
    r.date = f[9];
    // Variation stays empty unless it is a finite number of at most 180 degrees. West is negative:
    // "003.1" with "W" gives -3.1.
    if (std::optional<double> v = ReadDecimal(f[10]); v && std::isfinite(*v) && std::fabs(*v) <= 180.0)
        r.variation = FirstChar(f[11]) == 'W' ? -*v : *v;
    r.mode = FirstChar(f[12]);
    r.navStatus = FirstChar(f[13]);
    return read;
}

std::optional<Gga> ParseGga(std::string_view sentence) {
    if (!nmea::IsType(sentence, "GGA")) return std::nullopt;
    return ParseGga(FieldsOf(sentence));
}

std::optional<Gga> ParseGga(const SentenceFields& f) {
    std::optional<Gga> read(std::in_place);  // filled where it is returned
    Gga& g = *read;
    g.time = f[1];
    g.position = PositionOf(f[2], f[3], f[4], f[5]);
    // An empty quality field reads as 0, which is also the code for no fix.
    g.quality = LeadingInt(f[6]);
    g.satellites = LeadingInt(f[7]);
    g.hdop = ReadDecimal(f[8]);
    g.altitude = ReadDecimal(f[9]);
    // Field 10 is skipped because it holds the altitude's unit letter. GNS has no unit letters, so
    // its separation is in field 10.
    g.geoidSeparation = ReadDecimal(f[11]);
    return read;
}

std::optional<Gsa> ParseGsa(std::string_view sentence) {
    if (!nmea::IsType(sentence, "GSA")) return std::nullopt;
    return ParseGsa(FieldsOf(sentence));
}

std::optional<Gsa> ParseGsa(const SentenceFields& f) {
    std::optional<Gsa> read(std::in_place);  // filled where it is returned
    Gsa& g = *read;
    g.selection = FirstChar(f[1]);
    std::string_view mode = f[2];
    // The whole field is compared, so anything but exactly "2" or "3" counts as no fix.
    g.fix = mode == "2" ? 2 : mode == "3" ? 3 : 1;
    for (int i = 0; i < kGsaSlots; ++i) {
        // The twelve slots are fields 3 to 14. Numbers that do not fit 16 bits become 0, the mark
        // of an empty slot, instead of being cut to another satellite's number.
        int prn = LeadingInt(f[3 + i]);
        g.prns[static_cast<size_t>(i)] = prn > 0 && prn < 65536 ? static_cast<uint16_t>(prn) : 0;
    }
    g.pdop = ReadDecimal(f[15]);
    g.hdop = ReadDecimal(f[16]);
    g.vdop = ReadDecimal(f[17]);
    g.systemId = LeadingInt(f[18]);
    return read;
}

std::optional<Pgrmz> ParsePgrmz(std::string_view sentence) {
    // A proprietary sentence has no two-letter talker, so the full address is compared instead of
    // using IsType.
    if (!sentence.starts_with("$PGRMZ")) return std::nullopt;
    return ParsePgrmz(FieldsOf(sentence));
}

std::optional<Pgrmz> ParsePgrmz(const SentenceFields& f) {
    std::optional<Pgrmz> read(std::in_place);
    Pgrmz& p = *read;
    char unit = FirstChar(f[2]);
    p.feet = unit == 'f' || unit == 'F';
    p.altitude = DecimalOrZero(f[1]);
    return read;
}

std::optional<Prwizch> ParsePrwizch(std::string_view sentence) {
    if (!sentence.starts_with("$PRWIZCH")) return std::nullopt;
    return ParsePrwizch(FieldsOf(sentence));
}

std::optional<Prwizch> ParsePrwizch(const SentenceFields& f) {
    std::optional<Prwizch> read(std::in_place);
    Prwizch& p = *read;
    for (int k = 0; k < 12; ++k) {
        // Fields come in pairs, satellite then state, from field 1 on. A channel with satellite
        // number 0 is idle and its state is ignored, as with the pair "00,0".
        if (!LeadingIntegerIsNonZero(f[2 * k + 1])) continue;
        std::string_view state = f[2 * k + 2];
        int bits = 0;
        if (!state.empty()) {
            // The state is one character, with letters continuing after 9: 'A' is 10. A lower-case
            // letter comes out 32 higher than its capital, which leaves the three bits used below
            // unchanged: 'F' gives 15 and 'f' 47, both ending in 111. State '7' counts in all
            // three totals.
            char c = state[0];
            if (IsDigit(c))
                bits = c - '0';
            else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
                bits = c - 55;
        }
        p.satellitesN += bits & 1;
        p.satellitesE += (bits >> 1) & 1;
        p.satellitesV += (bits >> 2) & 1;
    }
    return read;
}

std::optional<Gns> ParseGns(std::string_view sentence) {
    if (!nmea::IsType(sentence, "GNS")) return std::nullopt;
    return ParseGns(FieldsOf(sentence));
}

std::optional<Gns> ParseGns(const SentenceFields& f) {
    std::optional<Gns> read(std::in_place);
    Gns& g = *read;
    g.time = f[1];
    g.position = PositionOf(f[2], f[3], f[4], f[5]);
    g.mode = f[6];
    g.satellites = LeadingInt(f[7]);
    g.hdop = ReadDecimal(f[8]);
    g.altitude = ReadDecimal(f[9]);
    g.geoidSeparation = ReadDecimal(f[10]);
    return read;
}

namespace {
// An optional whole number: -1 for an empty or unreadable field.
int IntOrNone(std::string_view field) {
    size_t i = 0;
    while (i < field.size() && IsSpace(field[i])) ++i;
    // LeadingInt gives 0 for an empty field, which would pass for a real elevation or signal of 0,
    // so a digit is required first. A signed number such as "-5" also gives -1.
    if (i == field.size() || !IsDigit(field[i])) return -1;
    return LeadingInt(field);
}
}  // namespace

std::optional<Gsv> ParseGsv(std::string_view sentence) {
    if (!nmea::IsType(sentence, "GSV")) return std::nullopt;
    return ParseGsv(FieldsOf(sentence));
}

std::optional<Gsv> ParseGsv(const SentenceFields& f) {
    std::optional<Gsv> read(std::in_place);
    Gsv& g = *read;
    std::string_view address = f[0];
    // Skips the dollar sign: "$GPGSV" gives "GP".
    if (address.size() >= 3) g.talker = address.substr(1, 2);
    g.total = LeadingInt(f[1]);
    g.number = LeadingInt(f[2]);
    g.inView = LeadingInt(f[3]);
    const int after = f.Count() - 4;  // fields behind the satellites-in-view count
    // Only whole groups of four fields are read, and never more than the satellites array holds.
    const int blocks = after > 0 ? std::min(after / 4, 4) : 0;
    for (int k = 0; k < blocks; ++k) {
        int prn = IntOrNone(f[4 + 4 * k]);
        // Groups without a satellite number are skipped and count moves only for kept ones, so the
        // filled entries stay packed at the front of the array.
        if (prn <= 0) continue;
        GsvSatellite& sat = g.satellites[static_cast<size_t>(g.count++)];
        sat.prn = prn;
        sat.elevation = IntOrNone(f[5 + 4 * k]);
        sat.azimuth = IntOrNone(f[6 + 4 * k]);
        sat.snr = IntOrNone(f[7 + 4 * k]);
    }
    // One field left over behind the groups is the signal id. With 17 fields after the count, 17 /
    // 4 is 4 groups and the remainder 1, so the id is field 4 + 16 = 20.
    if (after > 0 && after % 4 == 1 && after / 4 <= 4) g.signalId = IntOrNone(f[4 + 4 * (after / 4)]);
    return read;
}

std::optional<Vtg> ParseVtg(std::string_view sentence) {
    if (!nmea::IsType(sentence, "VTG")) return std::nullopt;
    return ParseVtg(FieldsOf(sentence));
}

std::optional<Vtg> ParseVtg(const SentenceFields& f) {
    // The form before NMEA 2.0 has no unit letters; its fields are elsewhere.
    if (f[2] != "T") return std::nullopt;
    std::optional<Vtg> read(std::in_place);
    Vtg& v = *read;
    v.course = ReadDecimal(f[1]);
    v.speedKnots = ReadDecimal(f[5]);
    // A knot is 1.852 km/h, so 18.52 km/h gives 10 knots. The speed stays empty only when neither
    // field can be read.
    if (!v.speedKnots)
        if (std::optional<double> kmh = ReadDecimal(f[7])) v.speedKnots = *kmh / 1.852;
    v.mode = FirstChar(f[9]);
    return read;
}

std::optional<Zda> ParseZda(std::string_view sentence) {
    if (!nmea::IsType(sentence, "ZDA")) return std::nullopt;
    return ParseZda(FieldsOf(sentence));
}

std::optional<Zda> ParseZda(const SentenceFields& f) {
    std::optional<Zda> read(std::in_place);
    Zda& z = *read;
    z.time = f[1];
    // Day, month and year are not checked against the calendar here; an empty field reads as 0.
    z.day = LeadingInt(f[2]);
    z.month = LeadingInt(f[3]);
    z.year = LeadingInt(f[4]);
    return read;
}

std::optional<Gst> ParseGst(std::string_view sentence) {
    if (!nmea::IsType(sentence, "GST")) return std::nullopt;
    return ParseGst(FieldsOf(sentence));
}

std::optional<Gst> ParseGst(const SentenceFields& f) {
    std::optional<Gst> read(std::in_place);
    Gst& g = *read;
    g.time = f[1];
    g.rms = ReadDecimal(f[2]);
    // Fields 3 to 5, which describe the error ellipse, are passed over.
    g.latitudeError = ReadDecimal(f[6]);
    g.longitudeError = ReadDecimal(f[7]);
    g.altitudeError = ReadDecimal(f[8]);
    return read;
}

std::optional<ClockTime> ParseClockTime(std::string_view field) {
    if (field.size() < 6) return std::nullopt;
    for (size_t i = 0; i < 6; ++i)
        if (!IsDigit(field[i])) return std::nullopt;
    auto two = [&](size_t at) { return (field[at] - '0') * 10 + (field[at + 1] - '0'); };
    ClockTime t{two(0), two(2), two(4), 0.0};
    // 60 is a leap second.
    if (t.hours > 23 || t.minutes > 59 || t.seconds > 60) return std::nullopt;
    if (field.size() > 6) {
        // A point must follow the seconds, with at most 15 digits behind it. That limit keeps the
        // fraction below 1, since a long enough run of nines would round up to 1.0.
        if (field[6] != '.' || field.size() > 6 + 1 + 15) return std::nullopt;
        for (size_t i = 7; i < field.size(); ++i)
            if (!IsDigit(field[i])) return std::nullopt;
        // The substring starts at the point, so "001031.25" gives a fraction of 0.25. A bare
        // trailing point counts as no fraction.
        t.fraction = field.size() > 7 ? ReadDecimal(field.substr(6)).value_or(0.0) : 0.0;
    }
    return t;
}

namespace {

// How receiver types differ in their treatment of RMC: store it only, first send the
// initialisation that is waiting, or take the sentence itself as proof of a fix.
enum class RmcRule { Plain, AfterAnnouncement, SilentUntilFix };

void ApplyRmc(const Unit& unit, const Rmc& rmc, RmcRule rule) {
    CGpsReceiver& receiver = unit.receiver;
    std::lock_guard guard(receiver.lock);
    // The reply goes out while the lock is held, and the flag is cleared even if no sentence was
    // built, so each request is attempted once.
    if (rule == RmcRule::AfterAnnouncement && receiver.initPending) {
        char sentence[kSentenceCapacity];
        size_t length = BuildSentence(receiver, sentence, sizeof sentence, SentenceInit, 0);
        if (length > 0) unit.Reply(sentence, length);
        receiver.initPending = 0;
    }
    SetTimeText(receiver.gpsTime, rmc.time);
    DateText(receiver.gpsDate, rmc.date);
    // An implausible or missing position leaves the last candidate standing; date, time, speed and
    // heading are still taken from the sentence.
    if (rmc.position && IsPlausiblePosition(receiver.config, rmc.position->latitude, rmc.position->longitude)) {
        receiver.candidateLatitude = rmc.position->latitude;
        receiver.candidateLongitude = rmc.position->longitude;
    }
    if (rule == RmcRule::SilentUntilFix) {
        // A receiver that says nothing before its fix has one now, and no usable time.
        if (receiver.status.load() < 2) receiver.stateSavePending = 1;
        receiver.status = 3;
        receiver.positionAcquired = 1;
        // This receiver type does not wait for a GSA, so the candidate is published here. The date
        // and time set above are then replaced.
        receiver.latitude = receiver.candidateLatitude;
        receiver.longitude = receiver.candidateLongitude;
        SetText(receiver.gpsDate, "N/A");
        SetText(receiver.gpsTime, "N/A");
    }
    // Knots become miles per hour: 22.4 is stored as about 25.78.
    receiver.speed = nmea::Scaled(rmc.speedKnots, kKnotsToMph);
    receiver.heading = rmc.course;
    nmea::TakeVariation(receiver, rmc);
}

void HandleRmc(const Unit& unit, const SentenceFields& fields, RmcRule rule) {
    if (std::optional<Rmc> rmc = ParseRmc(fields)) ApplyRmc(unit, *rmc, rule);
}

}  // namespace

void OnRmc(const Unit& unit, const SentenceFields& fields) { HandleRmc(unit, fields, RmcRule::Plain); }
void OnRmcAfterAnnouncement(const Unit& unit, const SentenceFields& fields) {
    HandleRmc(unit, fields, RmcRule::AfterAnnouncement);
}
void OnRmcSilentUntilFix(const Unit& unit, const SentenceFields& fields) {
    HandleRmc(unit, fields, RmcRule::SilentUntilFix);
}

void OnGga(const Unit& unit, const SentenceFields& fields) {
    // Parsing is done before the lock is taken, so the lock is held only while the record is
    // written.
    std::optional<Gga> gga = ParseGga(fields);
    if (!gga) return;
    CGpsReceiver& receiver = unit.receiver;
    std::lock_guard guard(receiver.lock);
    if (gga->position && IsPlausiblePosition(receiver.config, gga->position->latitude, gga->position->longitude)) {
        receiver.candidateLatitude = gga->position->latitude;
        receiver.candidateLongitude = gga->position->longitude;
    }
    // Stored in feet: 545.4 metres become about 1789.4. A missing altitude stores 0.
    receiver.elevation = nmea::Scaled(gga->altitude.value_or(0.0), kMetresToFeet);
    nmea::TakeQuality(receiver, gga->quality, gga->geoidSeparation);
}

void OnGsa(const Unit& unit, const SentenceFields& fields) {
    std::optional<Gsa> gsa = ParseGsa(fields);
    if (!gsa) return;
    CGpsReceiver& receiver = unit.receiver;
    std::lock_guard guard(receiver.lock);
    // Taken before the status is overwritten below, so that the change from no fix to a fix can
    // still be seen.
    int before = receiver.status.load();
    // Publishes the position that an earlier RMC or GGA left as candidate. Without a fix the last
    // published position stays and only the status drops to 1.
    if (gsa->fix >= 2) {
        receiver.latitude = receiver.candidateLatitude;
        receiver.longitude = receiver.candidateLongitude;
        receiver.positionAcquired = 1;
        // The worker saves "state" = "0" once DecodeInput has returned.
        if (before < 2) receiver.stateSavePending = 1;
    }
    receiver.status = gsa->fix;
    nmea::TakeDilutions(receiver, *gsa);
    // The satellites it uses are all this receiver says of its sky.
    SkyView& sky = receiver.sky;
    // The list is rebuilt from each GSA, so a satellite no longer in use disappears with the next
    // one.
    sky.count = 0;
    for (uint16_t prn : gsa->prns) {
        if (prn == 0 || sky.count >= kMaxSatellites) continue;
        SatelliteInfo& s = sky.satellites[sky.count++];
        // Entries are reused from the sentence before, so each is reset first and no old elevation
        // or signal is left in it.
        s = SatelliteInfo{};
        s.prn = prn;
        s.system = GnssGps;
        s.used = 1;
    }
}

void OnPgrmz(const Unit& unit, const SentenceFields& fields) {
    std::optional<Pgrmz> p = ParsePgrmz(fields);
    if (!p) return;
    std::lock_guard guard(unit.receiver.lock);
    // A value already in feet still goes through Scaled, with a factor of 1, so that a result that
    // is not finite is stored as 0.
    unit.receiver.elevation = nmea::Scaled(p->altitude, p->feet ? 1.0 : kMetresToFeet);
}

void OnPrwizch(const Unit& unit, const SentenceFields& fields) {
    std::optional<Prwizch> p = ParsePrwizch(fields);
    if (!p) return;
    std::lock_guard guard(unit.receiver.lock);
    unit.receiver.satellitesN = p->satellitesN;
    unit.receiver.satellitesE = p->satellitesE;
    unit.receiver.satellitesV = p->satellitesV;
}

}  // namespace vexa
