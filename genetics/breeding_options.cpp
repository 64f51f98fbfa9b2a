// The voice parts that locks keep, and the rules that keep a voice in tune.
//
// Operator N's bytes lie in three arrays, each in the block order op4, op2, op3, op1:
//
//   array                       op4  op2  op3  op1  offsets in the block
//   message 4, 13 bytes each    113  126  139  152  0 AR, 1 D1R, 2 D2R, 3 RR, 4 D1L, 5 LS,
//                                                   6 RS, 7 EBS, 8 AME, 9 KVS, 10 OUT,
//                                                   11 CRS, 12 DET
//   message 3, 5 bytes each      82   87   92   97  0 FIX, 1 FIXRG, 2 FINE, 3 waveform,
//                                                   4 EG shift
//   message 2, 1 byte each       58   59   60   61  FIXRM (fixed-range mode)
//
// Voice-wide: 165 algorithm, 166 feedback, 167-174 LFO (173 PMS), 175 transpose, 190-199 name,
// 200-202 pitch EG rates, 203-205 pitch EG levels. Byte 62, the level-scaling sign, holds one
// bit for each operator, so no part can lock it for one operator alone: it belongs to no part.

#include <algorithm>
#include <array>
#include <cmath>

#include "genetics/breeding_options.h"
#include "genetics/voice.h"

namespace {

constexpr std::uint16_t Message4Block[4] = {152, 126, 139, 113};  // op1-op4
constexpr std::uint16_t Message3Block[4] = {97, 87, 92, 82};      // op1-op4
constexpr std::uint16_t FixedRangeMode[4] = {61, 59, 60, 58};     // op1-op4

// Offsets in an operator's message-4 and message-3 blocks.
enum : std::uint16_t { AR, D1R, D2R, RR, D1L, LS, RS, EBS, AME, KVS, OUT, CRS, DET };
enum : std::uint16_t { FIX, FIXRG, FINE, OSW, EGSFT };

constexpr std::uint16_t AlgorithmByte = 165, FeedbackByte = 166, LfoFirst = 167, LfoLast = 174,
                        PmsByte = 173, TransposeByte = 175, PegFirst = 200, PegLevelFirst = 203,
                        PegLast = 205;

const char* const PartNames[voice_parts::Count] = {
    "op1.frequency", "op1.envelope", "op1.level",      "op1.waveform",  //
    "op2.frequency", "op2.envelope", "op2.level",      "op2.waveform",  //
    "op3.frequency", "op3.envelope", "op3.level",      "op3.waveform",  //
    "op4.frequency", "op4.envelope", "op4.level",      "op4.waveform",  //
    "algorithm",     "lfo",          "pitch-envelope", "transpose",    "name",
};

std::vector<std::uint16_t> OperatorPositions(int op, voice_parts::OperatorPart part) {
    const std::uint16_t p = Message4Block[op - 1], q = Message3Block[op - 1];
    switch (part) {
    case voice_parts::Frequency:
        return {static_cast<std::uint16_t>(p + CRS),   static_cast<std::uint16_t>(q + FINE),
                static_cast<std::uint16_t>(p + DET),   static_cast<std::uint16_t>(q + FIX),
                static_cast<std::uint16_t>(q + FIXRG), FixedRangeMode[op - 1]};
    case voice_parts::Envelope:
        return {static_cast<std::uint16_t>(p + AR),   static_cast<std::uint16_t>(p + D1R),
                static_cast<std::uint16_t>(p + D2R),  static_cast<std::uint16_t>(p + RR),
                static_cast<std::uint16_t>(p + D1L),  static_cast<std::uint16_t>(p + RS),
                static_cast<std::uint16_t>(q + EGSFT)};
    case voice_parts::Level:
        return {static_cast<std::uint16_t>(p + OUT), static_cast<std::uint16_t>(p + LS),
                static_cast<std::uint16_t>(p + KVS), static_cast<std::uint16_t>(p + EBS),
                static_cast<std::uint16_t>(p + AME)};
    case voice_parts::Waveform:
        return {static_cast<std::uint16_t>(q + OSW)};
    }
    return {};
}

std::vector<std::uint16_t> Range(std::uint16_t first, std::uint16_t last) {
    std::vector<std::uint16_t> positions;
    for (std::uint16_t p = first; p <= last; ++p)
        positions.push_back(p);
    return positions;
}

// Every part's positions, ascending, worked out once.
const std::array<std::vector<std::uint16_t>, voice_parts::Count>& PartPositions() {
    static const auto table = [] {
        std::array<std::vector<std::uint16_t>, voice_parts::Count> t;
        for (int op = 1; op <= 4; ++op) {
            for (std::size_t part = 0; part < voice_parts::OperatorParts; ++part) {
                const auto which = static_cast<voice_parts::OperatorPart>(part);
                t[voice_parts::OperatorPartIndex(op, which)] = OperatorPositions(op, which);
            }
        }
        t[voice_parts::Algorithm] = {AlgorithmByte, FeedbackByte};
        t[voice_parts::Lfo] = Range(LfoFirst, LfoLast);
        t[voice_parts::PitchEnvelope] = Range(PegFirst, PegLast);
        t[voice_parts::Transpose] = {TransposeByte};
        t[voice_parts::Name] = Range(VoiceNameStart, VoiceNameStart + VoiceNameLength - 1);
        for (auto& positions : t)
            std::sort(positions.begin(), positions.end());
        return t;
    }();
    return table;
}

// The ratio of each coarse value (0-63) at fine 0 and fine 7, in hundredths, as the instrument
// displays them; fine moves the ratio in equal steps between them (and on above 7).
struct CoarseRatio {
    std::uint16_t fine0, fine7;
};
// clang-format off
constexpr CoarseRatio CoarseRatios[64] = {
    {  50,   93}, {  71,  132}, {  78,  147}, {  87,  162}, { 100,  143}, { 141,  202}, { 157,  225}, { 173,  248},
    { 200,  243}, { 282,  343}, { 300,  343}, { 314,  382}, { 346,  421}, { 400,  443}, { 424,  484}, { 471,  539},
    { 500,  543}, { 519,  594}, { 565,  625}, { 600,  643}, { 628,  696}, { 692,  767}, { 700,  743}, { 707,  766},
    { 785,  853}, { 800,  843}, { 848,  907}, { 865,  940}, { 900,  943}, { 942, 1010}, { 989, 1048}, {1000, 1043},
    {1038, 1113}, {1099, 1167}, {1100, 1143}, {1130, 1189}, {1200, 1243}, {1211, 1286}, {1256, 1324}, {1272, 1330},
    {1300, 1343}, {1384, 1459}, {1400, 1443}, {1410, 1471}, {1413, 1481}, {1500, 1543}, {1555, 1612}, {1557, 1632},
    {1570, 1638}, {1696, 1753}, {1727, 1795}, {1730, 1805}, {1837, 1894}, {1884, 1952}, {1903, 1978}, {1978, 2035},
    {2041, 2109}, {2076, 2151}, {2120, 2176}, {2198, 2266}, {2249, 2324}, {2355, 2423}, {2422, 2497}, {2595, 2670},
};
// clang-format on

// The frequency ratio of a coarse and fine value. Below coarse 4 only fine 0-7 exist; 8-15 act
// as 0-7 there.
double Ratio(std::uint8_t coarse, std::uint8_t fine) {
    const CoarseRatio& r = CoarseRatios[coarse & 63];
    const int f = coarse < 4 ? (fine & 7) : (fine & 15);
    return (r.fine0 + (r.fine7 - r.fine0) * f / 7.0) / 100.0;
}

// The coarse values of the harmonic ratios 0.5, 1, 2, 4 and 8 (fine 0).
constexpr std::uint8_t HarmonicCoarse[] = {0, 4, 8, 13, 25};

std::uint8_t NearestHarmonicCoarse(double ratio) {
    std::uint8_t best = HarmonicCoarse[0];
    double bestDistance = INFINITY;
    for (std::uint8_t coarse : HarmonicCoarse) {
        const double distance = std::abs(std::log(ratio / Ratio(coarse, 0)));
        if (distance < bestDistance) {
            best = coarse;
            bestDistance = distance;
        }
    }
    return best;
}

}  // namespace

namespace voice_parts {

const char* PartName(std::size_t part) {
    return part < Count ? PartNames[part] : "";
}

std::optional<std::size_t> FindPart(std::string_view name) {
    for (std::size_t part = 0; part < Count; ++part) {
        if (name == PartNames[part])
            return part;
    }
    return std::nullopt;
}

const std::vector<std::uint16_t>& Positions(std::size_t part) {
    static const std::vector<std::uint16_t> none;
    return part < Count ? PartPositions()[part] : none;
}

}  // namespace voice_parts

void ApplyLocks(const BreedingOptions& options, std::uint8_t* voice, std::string* name) {
    if (options.locks.none())
        return;
    const bool haveSource = options.lockSource.size() == VoiceLength();
    for (std::size_t part = 0; part < voice_parts::Count; ++part) {
        if (!options.locks.test(part) || !haveSource)
            continue;
        for (std::uint16_t p : voice_parts::Positions(part))
            voice[p] = options.lockSource[p];
    }
    if (name != nullptr && options.locks.test(voice_parts::Name))
        *name = options.lockName;
}

void KeepInTune(std::uint8_t* voice, const VoiceLocks& locks) {
    const unsigned carriers = CarrierMask(voice[AlgorithmByte]);
    for (int op = 1; op <= 4; ++op) {
        if ((carriers & (1u << (op - 1))) == 0 ||
            locks.test(voice_parts::OperatorPartIndex(op, voice_parts::Frequency)))
            continue;
        std::uint8_t* m4 = voice + Message4Block[op - 1];
        std::uint8_t* m3 = voice + Message3Block[op - 1];
        m4[CRS] = NearestHarmonicCoarse(Ratio(m4[CRS], m3[FINE]));
        m3[FINE] = 0;
        m3[FIX] = 0;
        m4[DET] = 3;  // centre: no detune
    }
    if (!locks.test(voice_parts::Transpose))
        voice[TransposeByte] = 24;  // no shift
    if (!locks.test(voice_parts::PitchEnvelope))
        std::fill(voice + PegLevelFirst, voice + PegLast + 1, 50);  // no pitch offset
    if (!locks.test(voice_parts::Lfo))
        voice[PmsByte] = std::min<std::uint8_t>(voice[PmsByte], 1);
}

unsigned CarrierMask(std::uint8_t algorithm) {
    // Algorithms 1-4 end in op1 alone; 5 has two stacks (ops 1 and 3); 6 and 7 have three
    // carriers; in 8 every operator sounds.
    constexpr unsigned Carriers[8] = {0x1, 0x1, 0x1, 0x1, 0x5, 0x7, 0x7, 0xF};
    return Carriers[algorithm & 7];
}
