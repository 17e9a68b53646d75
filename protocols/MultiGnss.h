#pragma once
// The sentence rows of today's multi-GNSS receivers (NMEA 2.3 to 4.11, every
// constellation's talker). A fix comes as such a receiver reports it: RMC and
// GGA or GNS carry the position, GSA says 2-D or 3-D where the receiver sends
// it and GGA's quality where it does not; GSV and GSA give the sky view.

namespace vexa {

class SentenceFields;
struct Unit;

void OnMultiGnssRmc(const Unit& unit, const SentenceFields& fields);
void OnMultiGnssGga(const Unit& unit, const SentenceFields& fields);
void OnMultiGnssGns(const Unit& unit, const SentenceFields& fields);
void OnMultiGnssGsa(const Unit& unit, const SentenceFields& fields);
void OnMultiGnssGsv(const Unit& unit, const SentenceFields& fields);
void OnMultiGnssVtg(const Unit& unit, const SentenceFields& fields);
void OnMultiGnssZda(const Unit& unit, const SentenceFields& fields);
void OnMultiGnssGst(const Unit& unit, const SentenceFields& fields);

}  // namespace vexa
