/*
 * Turns a voice's decoded parameters into the numbers and text a panel draws. Diagrams and ratios
 * come from constant tables; envelope curves come from the engine's rate tables. Envelope reduces
 * one operator's rates to an EnvelopeTimes of durations, levels and slopes, and LevelDbAt,
 * SilentSeconds and HandlePoint take the level of the held note from HeldLevelDb, so a handle sits
 * on the drawn curve. DragHandle goes the other way by trial: it writes candidate bytes into a
 * copy of the block, decodes it, rebuilds the envelope and keeps the value whose handle lands
 * nearest. Levels are attenuation, so a larger number is quieter, and no state is kept between
 * calls.
 */
#include "fm/voice_display.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "fm/tables.h"

namespace fm::display {

namespace {

// Bits for the modulation table: operator n's bit.
constexpr std::uint8_t Op(int n) {
    // Operator numbers start at 1 and bits at 0: Op(3) is 1 << 2 = 4. Modulates and IsCarrier
    // shift by the same n - 1, so the table and these readers must change together.
    return std::uint8_t(1u << (n - 1));
}

// clang-format off
// The eight algorithms: for op1..op4 the operators it modulates, the carriers, and the boxes.
//   1: 4→3→2→1            2: (4+3)→2→1          3: 3→2; (4+2)→1       4: 4→3; (3+2)→1
//   5: 4→3; 2→1           6: 4→3, 4→2, 4→1      7: 4→3; 2; 1          8: 4; 3; 2; 1
const std::array<AlgorithmLayout, 8> Algorithms{{
    {{0, Op(1), Op(2), Op(3)}, Op(1),
     {{{0, 3}, {0, 2}, {0, 1}, {0, 0}}}, 1, 4},
    {{0, Op(1), Op(2), Op(2)}, Op(1),
     {{{0.5, 2}, {0.5, 1}, {1, 0}, {0, 0}}}, 2, 3},
    {{0, Op(1), Op(2), Op(1)}, Op(1),
     {{{0.5, 2}, {0, 1}, {0, 0}, {1, 1}}}, 2, 3},
    {{0, Op(1), Op(1), Op(3)}, Op(1),
     {{{0.5, 2}, {1, 1}, {0, 1}, {0, 0}}}, 2, 3},
    {{0, Op(1), 0, Op(3)}, std::uint8_t(Op(1) | Op(3)),
     {{{0, 1}, {0, 0}, {1, 1}, {1, 0}}}, 2, 2},
    {{0, 0, 0, std::uint8_t(Op(1) | Op(2) | Op(3))}, std::uint8_t(Op(1) | Op(2) | Op(3)),
     {{{0, 1}, {1, 1}, {2, 1}, {1, 0}}}, 3, 2},
    {{0, 0, 0, Op(3)}, std::uint8_t(Op(1) | Op(2) | Op(3)),
     {{{0, 1}, {1, 1}, {2, 1}, {2, 0}}}, 3, 2},
    {{0, 0, 0, 0}, std::uint8_t(Op(1) | Op(2) | Op(3) | Op(4)),
     {{{0, 0}, {1, 0}, {2, 0}, {3, 0}}}, 4, 1},
}};

// The instrument's ratio display, hundredths, by CRS (rows) and FINE (columns); 0 where the
// instrument has no such value (CRS 0-3 with FINE 8-15).
const std::array<std::array<std::uint16_t, 16>, 64> DisplayedRatio{{
    {50, 56, 62, 68, 75, 81, 87, 93, 0, 0, 0, 0, 0, 0, 0, 0},  // 0
    {71, 79, 88, 96, 105, 114, 123, 132, 0, 0, 0, 0, 0, 0, 0, 0},  // 1
    {78, 88, 98, 107, 117, 127, 137, 147, 0, 0, 0, 0, 0, 0, 0, 0},  // 2
    {87, 97, 108, 118, 129, 140, 151, 162, 0, 0, 0, 0, 0, 0, 0, 0},  // 3
    {100, 106, 112, 118, 125, 131, 137, 143, 150, 156, 162, 168, 175, 181, 187, 193},  // 4
    {141, 149, 158, 167, 176, 185, 193, 202, 211, 220, 229, 237, 246, 255, 264, 273},  // 5
    {157, 166, 176, 186, 196, 206, 215, 225, 235, 245, 255, 264, 274, 284, 294, 304},  // 6
    {173, 183, 194, 205, 216, 227, 237, 248, 259, 270, 281, 291, 302, 313, 324, 335},  // 7
    {200, 206, 212, 218, 225, 231, 237, 243, 250, 256, 262, 268, 275, 281, 287, 293},  // 8
    {282, 290, 299, 308, 317, 326, 334, 343, 352, 361, 370, 378, 387, 396, 405, 414},  // 9
    {300, 306, 312, 318, 325, 331, 337, 343, 350, 356, 362, 368, 375, 381, 387, 393},  // 10
    {314, 323, 333, 343, 353, 363, 372, 382, 392, 402, 412, 421, 431, 441, 451, 461},  // 11
    {346, 356, 367, 378, 389, 400, 410, 421, 432, 443, 454, 464, 475, 486, 497, 508},  // 12
    {400, 406, 412, 418, 425, 431, 437, 443, 450, 456, 462, 468, 475, 481, 487, 493},  // 13
    {424, 431, 440, 449, 458, 467, 475, 484, 493, 502, 511, 519, 528, 537, 546, 555},  // 14
    {471, 480, 490, 500, 510, 520, 529, 539, 549, 559, 569, 578, 588, 598, 608, 618},  // 15
    {500, 506, 512, 518, 525, 531, 537, 543, 550, 556, 562, 568, 575, 581, 587, 593},  // 16
    {519, 529, 540, 551, 562, 573, 583, 594, 605, 616, 627, 637, 648, 659, 670, 681},  // 17
    {565, 572, 581, 590, 599, 608, 616, 625, 634, 643, 652, 660, 669, 678, 687, 696},  // 18
    {600, 606, 612, 618, 625, 631, 637, 643, 650, 656, 662, 668, 675, 681, 687, 693},  // 19
    {628, 637, 647, 657, 667, 677, 686, 696, 706, 716, 726, 735, 745, 755, 765, 775},  // 20
    {692, 702, 713, 724, 735, 746, 756, 767, 778, 789, 800, 810, 821, 832, 843, 854},  // 21
    {700, 706, 712, 718, 725, 731, 737, 743, 750, 756, 762, 768, 775, 781, 787, 793},  // 22
    {707, 713, 722, 731, 740, 749, 757, 766, 775, 784, 793, 801, 810, 819, 828, 837},  // 23
    {785, 794, 804, 814, 824, 834, 843, 853, 863, 873, 883, 892, 902, 912, 922, 932},  // 24
    {800, 806, 812, 818, 825, 831, 837, 843, 850, 856, 862, 868, 875, 881, 887, 893},  // 25
    {848, 854, 863, 872, 881, 890, 898, 907, 916, 925, 934, 942, 951, 960, 969, 978},  // 26
    {865, 875, 886, 897, 908, 919, 929, 940, 951, 962, 973, 983, 994, 1005, 1016, 1027},  // 27
    {900, 906, 912, 918, 925, 931, 937, 943, 950, 956, 962, 968, 975, 981, 987, 993},  // 28
    {942, 951, 961, 971, 981, 991, 1000, 1010, 1020, 1030, 1040, 1049, 1059, 1069, 1079, 1089},  // 29
    {989, 995, 1004, 1013, 1022, 1031, 1039, 1048, 1057, 1066, 1075, 1083, 1092, 1101, 1110, 1119},  // 30
    {1000, 1006, 1012, 1018, 1025, 1031, 1037, 1043, 1050, 1056, 1062, 1068, 1075, 1081, 1087, 1093},  // 31
    {1038, 1048, 1059, 1070, 1081, 1092, 1102, 1113, 1124, 1135, 1146, 1156, 1167, 1178, 1189, 1200},  // 32
    {1099, 1108, 1118, 1128, 1138, 1148, 1157, 1167, 1177, 1187, 1197, 1206, 1216, 1226, 1236, 1246},  // 33
    {1100, 1106, 1112, 1118, 1125, 1131, 1137, 1143, 1150, 1156, 1162, 1168, 1175, 1181, 1187, 1193},  // 34
    {1130, 1136, 1145, 1154, 1163, 1172, 1180, 1189, 1198, 1207, 1216, 1224, 1233, 1242, 1251, 1260},  // 35
    {1200, 1206, 1212, 1218, 1225, 1231, 1237, 1243, 1250, 1256, 1262, 1268, 1275, 1281, 1287, 1293},  // 36
    {1211, 1221, 1232, 1243, 1254, 1265, 1275, 1286, 1297, 1308, 1319, 1329, 1340, 1351, 1362, 1373},  // 37
    {1256, 1265, 1275, 1285, 1295, 1305, 1314, 1324, 1334, 1344, 1354, 1363, 1373, 1383, 1393, 1403},  // 38
    {1272, 1277, 1286, 1295, 1304, 1313, 1321, 1330, 1339, 1348, 1357, 1365, 1374, 1383, 1392, 1401},  // 39
    {1300, 1306, 1312, 1318, 1325, 1331, 1337, 1343, 1350, 1356, 1362, 1368, 1375, 1381, 1387, 1393},  // 40
    {1384, 1394, 1405, 1416, 1427, 1438, 1448, 1459, 1470, 1481, 1492, 1502, 1513, 1524, 1535, 1546},  // 41
    {1400, 1406, 1412, 1418, 1425, 1431, 1437, 1443, 1450, 1456, 1462, 1468, 1475, 1481, 1487, 1493},  // 42
    {1410, 1418, 1427, 1436, 1445, 1454, 1462, 1471, 1480, 1489, 1498, 1506, 1515, 1524, 1533, 1542},  // 43
    {1413, 1422, 1432, 1442, 1452, 1462, 1471, 1481, 1491, 1501, 1511, 1520, 1530, 1540, 1550, 1560},  // 44
    {1500, 1506, 1512, 1518, 1525, 1531, 1537, 1543, 1550, 1556, 1562, 1568, 1575, 1581, 1587, 1593},  // 45
    {1555, 1559, 1568, 1577, 1586, 1595, 1603, 1612, 1621, 1630, 1639, 1647, 1656, 1665, 1674, 1683},  // 46
    {1557, 1567, 1578, 1589, 1600, 1611, 1621, 1632, 1643, 1654, 1665, 1675, 1686, 1697, 1708, 1719},  // 47
    {1570, 1579, 1589, 1599, 1609, 1619, 1628, 1638, 1648, 1658, 1668, 1677, 1687, 1697, 1707, 1717},  // 48
    {1696, 1700, 1709, 1718, 1727, 1736, 1744, 1753, 1762, 1771, 1780, 1788, 1797, 1806, 1815, 1824},  // 49
    {1727, 1736, 1746, 1756, 1766, 1776, 1785, 1795, 1805, 1815, 1825, 1834, 1844, 1854, 1864, 1874},  // 50
    {1730, 1740, 1751, 1762, 1773, 1784, 1794, 1805, 1816, 1827, 1838, 1848, 1859, 1870, 1881, 1892},  // 51
    {1837, 1841, 1850, 1859, 1868, 1877, 1885, 1894, 1903, 1912, 1921, 1929, 1938, 1947, 1956, 1965},  // 52
    {1884, 1893, 1903, 1913, 1923, 1933, 1942, 1952, 1962, 1972, 1982, 1991, 2001, 2011, 2021, 2031},  // 53
    {1903, 1913, 1924, 1935, 1946, 1957, 1967, 1978, 1989, 2000, 2011, 2021, 2032, 2043, 2054, 2065},  // 54
    {1978, 1982, 1991, 2000, 2009, 2018, 2026, 2035, 2044, 2053, 2062, 2070, 2079, 2088, 2097, 2106},  // 55
    {2041, 2050, 2060, 2070, 2080, 2090, 2099, 2109, 2119, 2129, 2139, 2148, 2158, 2168, 2178, 2188},  // 56
    {2076, 2086, 2097, 2108, 2119, 2130, 2140, 2151, 2162, 2173, 2184, 2194, 2205, 2216, 2227, 2238},  // 57
    {2120, 2123, 2132, 2141, 2150, 2159, 2167, 2176, 2185, 2194, 2203, 2211, 2220, 2229, 2238, 2247},  // 58
    {2198, 2207, 2217, 2227, 2237, 2247, 2256, 2266, 2276, 2286, 2296, 2305, 2315, 2325, 2335, 2345},  // 59
    {2249, 2259, 2270, 2281, 2292, 2303, 2313, 2324, 2335, 2346, 2357, 2367, 2378, 2389, 2400, 2411},  // 60
    {2355, 2364, 2374, 2384, 2394, 2404, 2413, 2423, 2433, 2443, 2453, 2462, 2472, 2482, 2492, 2502},  // 61
    {2422, 2432, 2443, 2454, 2465, 2476, 2486, 2497, 2508, 2519, 2530, 2540, 2551, 2562, 2573, 2584},  // 62
    {2595, 2605, 2616, 2627, 2638, 2649, 2659, 2670, 2681, 2692, 2703, 2713, 2724, 2735, 2746, 2757},  // 63
}};
// clang-format on

constexpr double ReverbStartDb = 18.0;  // the release takes the reverb rate below this

}  // namespace

// A number outside 0-7 gives the nearest end of the table, so 9 shows the same layout as 7. The
// reference points into the constant table and stays valid for the whole run.
const AlgorithmLayout& Algorithm(int algorithm) {
    return Algorithms[std::clamp(algorithm, 0, 7)];
}

// Both indices are clamped before the lookup, so no argument can read outside the 64 x 16 table.
int DisplayedRatioHundredths(int coarse, int fine) {
    coarse = std::clamp(coarse, 0, 63);
    fine = std::clamp(fine, 0, 15);
    // The first four rows hold zeros in columns 8-15. Dropping bit 3 of FINE keeps the lookup out
    // of them: CRS 0 with FINE 9 reads column 1 and gives 56, not 0.
    if (coarse < 4)
        fine &= 7;
    return DisplayedRatio[coarse][fine];
}

std::string FrequencyText(const OperatorParameters& op) {
    char text[32];
    if (!op.fixedFrequency) {
        const int hundredths = DisplayedRatioHundredths(op.coarse, op.fine);
        // Integer division and remainder split the hundredths without rounding, and %02d keeps the
        // leading zero: 106 becomes 1 and 06, shown as ×1.06.
        std::snprintf(text, sizeof text, "\u00d7%d.%02d", hundredths / 100, hundredths % 100);
    } else if (op.fixedRangeLow) {
        std::snprintf(text, sizeof text, "%.2f Hz", op.fixedHz);
    } else {
        std::snprintf(text, sizeof text, "%.0f Hz", op.fixedHz);
    }
    return text;
}

// Converts panel rates to chip rates first, then looks up seconds or dB per second for each stage.
// The result depends on the key through the rate scaling, so it must be worked out again when the
// key, the hold time or any of the operator's rates changes.
EnvelopeTimes Envelope(const OperatorParameters& op, int midiKey, double heldSeconds,
                       int reverbRate) {
    // The chip rates as fm::Envelope::Prepare makes them.
    const int ksr = tables::KeyCode(midiKey) >> (3 - op.rateScaling);
    // A panel rate of 0 stays 0 whatever the key adds; otherwise key scaling would start a stage
    // that is meant to stand still. Other values are capped at 63: with a scaling of 10, rate 20
    // gives 50, and rate 31 gives 72, cut to 63.
    const auto chip = [ksr](int value) { return value == 0 ? 0 : std::min(63, 2 * value + ksr); };
    EnvelopeTimes e{};
    e.heldSeconds = heldSeconds;
    const int attack = chip(op.attackRate);
    e.neverRises = attack == 0;
    // Chip rates 62 and 63 jump straight to the peak. Rate 0 also gets 0 seconds, but only as a
    // filler: neverRises is tested before the time is used.
    e.attackSeconds = attack == 0 || attack >= 62 ? 0.0 : tables::AttackSeconds(attack);
    e.decay1Db = op.decay1LevelDb;
    const double decay1 = tables::DecayDbPerSecond(chip(op.decay1Rate));
    // The level test comes first, so a D1L of 0 dB takes no time even when the rate is 0.
    // Otherwise the time is distance over slope: 3 dB at 6 dB per second lasts 0.5 s. A slope of 0
    // gives infinity, which HeldLevelDb turns into a hold at the peak and HandlePoint into a
    // missing handle.
    e.decay1Seconds = e.decay1Db <= 0 ? 0.0 : decay1 > 0 ? e.decay1Db / decay1 : INFINITY;
    e.decay2DbPerSecond = tables::DecayDbPerSecond(chip(op.decay2Rate));
    // The release has no special case for a low value: with RR 1 and no key scaling the chip rate
    // is already 4 + 2 = 6.
    const int release = std::min(63, 4 * op.releaseRate + 2 + ksr);
    e.releaseDbPerSecond = tables::DecayDbPerSecond(release);
    // The reverb rate is scaled like a release but may never be faster than the release itself.
    // Without key scaling, RR 5 gives 22; REV 2 gives 10 and slows the tail, while REV 7 would
    // give 30 and is held at 22.
    e.reverbDbPerSecond =
        reverbRate == 0
            ? e.releaseDbPerSecond
            : tables::DecayDbPerSecond(std::min(std::min(63, 4 * reverbRate + 2 + ksr), release));
    return e;
}

namespace {

// The attenuation while the key is held.
double HeldLevelDb(const EnvelopeTimes& e, double t) {
    if (e.neverRises)
        return SilentDb;
    // This branch is entered only when attackSeconds is above 0, for t is never negative here, so
    // the division below cannot be by zero.
    if (t < e.attackSeconds) {
        // The engine's attack: an exponential approach to 1.5 dB beyond the peak, reaching the
        // peak at attackSeconds.
        constexpr double Offset = 1.5;
        // k makes the curve meet both ends: 97.5 - 1.5 = 96 dB at t = 0, and 97.5 / 65 - 1.5 = 0
        // dB at attackSeconds. Halfway there it is already at about 10.6 dB, as 97.5 / sqrt(65) is
        // about 12.1.
        const double k = std::log((SilentDb + Offset) / Offset) / e.attackSeconds;
        return (SilentDb + Offset) * std::exp(-k * t) - Offset;
    }
    // From here t counts from the peak, and after the next subtraction from the end of decay 1.
    t -= e.attackSeconds;
    // A decay 1 of 0 seconds skips this branch and its division. An infinite one stays in it for
    // good, and dividing by infinity leaves the level at 0 dB.
    if (t < e.decay1Seconds)
        return e.decay1Db * t / e.decay1Seconds;
    t -= e.decay1Seconds;
    // Decay 2 goes on from decay1Db, so the curve has no step at the corner, and the cap stops it
    // at silence however long the key is held.
    return std::min(SilentDb, e.decay1Db + e.decay2DbPerSecond * t);
}

}  // namespace

// Times before note-on count as note-on, and the moment of key-off still belongs to the held part.
double EnvelopeTimes::LevelDbAt(double seconds) const {
    if (seconds <= heldSeconds)
        return HeldLevelDb(*this, std::max(0.0, seconds));
    // The release starts from whatever level the key-off found, even in the middle of the attack
    // or of decay 1.
    double db = HeldLevelDb(*this, heldSeconds);
    double t = seconds - heldSeconds;
    // Above the reverb's start the fall has two slopes. From 6 dB at 24 dB per second it takes 0.5
    // s to reach 18 dB; with a reverb slope of 4 dB per second, the level 1 s after key-off is 18
    // + 4 * 0.5 = 20 dB. A note already at 18 dB or quieter goes straight to the second slope.
    if (db < ReverbStartDb && releaseDbPerSecond > 0) {
        const double toReverb = (ReverbStartDb - db) / releaseDbPerSecond;
        if (t <= toReverb)
            return db + releaseDbPerSecond * t;
        db = ReverbStartDb;
        t -= toReverb;
    }
    return std::min(SilentDb, db + reverbDbPerSecond * t);
}

// Solves the release of LevelDbAt for the time at which it reaches 96 dB, so the two must keep the
// same slopes and the same switch at 18 dB. From 6 dB with slopes of 24 and 4 dB per second,
// silence comes 0.5 + 78 / 4 = 20 s after key-off.
double EnvelopeTimes::SilentSeconds() const {
    double db = HeldLevelDb(*this, heldSeconds);
    double t = heldSeconds;
    if (db < ReverbStartDb) {
        t += (ReverbStartDb - db) / releaseDbPerSecond;
        db = ReverbStartDb;
    }
    return t + (SilentDb - db) / reverbDbPerSecond;
}

// An empty result means the curve has no such point for these values. DragHandle relies on this to
// pass over byte values that would make the handle vanish.
std::optional<EnvelopePoint> HandlePoint(const EnvelopeTimes& e, EnvelopeHandle handle) {
    if (e.neverRises)
        return std::nullopt;
    switch (handle) {
    case EnvelopeHandle::Attack:
        return EnvelopePoint{e.attackSeconds, 0.0};
    case EnvelopeHandle::Decay1:
        if (!std::isfinite(e.decay1Seconds))
            return std::nullopt;
        return EnvelopePoint{e.Decay1EndSeconds(), e.decay1Db};
    case EnvelopeHandle::Decay2:
        // A decay 1 that ends exactly at key-off counts as not over, and an infinite one fails the
        // same test.
        if (!(e.Decay1EndSeconds() < e.heldSeconds))
            return std::nullopt;
        return EnvelopePoint{e.heldSeconds, HeldLevelDb(e, e.heldSeconds)};
    case EnvelopeHandle::Release:
        if (HeldLevelDb(e, e.heldSeconds) >= SilentDb)
            return std::nullopt;
        return EnvelopePoint{e.SilentSeconds(), SilentDb};
    }
    return std::nullopt;
}

// The order is a contract: DragHandle pairs entry i with bytes[i] of its caller and settles the
// entries one after the other. D1L stands before D1R because the time of that corner is decay1Db
// divided by the rate, so the rate can be fitted only once the level is fixed.
std::vector<HandleByte> HandleBytes(EnvelopeHandle handle) {
    switch (handle) {
    case EnvelopeHandle::Attack:
        return {{"AR", true}};
    case EnvelopeHandle::Decay1:
        return {{"D1L", false}, {"D1R", true}};
    case EnvelopeHandle::Decay2:
        return {{"D2R", false}};
    case EnvelopeHandle::Release:
        return {{"RR", true}};
    }
    return {};
}

// Tries every value in each byte's range and fits the bytes one at a time, not in combination. The
// result holds one value per entry of `bytes`, or is empty when the operator number, the count of
// bytes or a position does not fit; the caller's block is not changed.
std::vector<std::uint8_t> DragHandle(const std::vector<std::uint8_t>& block, int op,
                                     EnvelopeHandle handle, const std::vector<DragByte>& bytes,
                                     int midiKey, double heldSeconds, EnvelopePoint target) {
    const std::vector<HandleByte> kinds = HandleBytes(handle);
    std::vector<std::uint8_t> trial = block;
    std::vector<std::uint8_t> chosen;
    // Both tests guard indexing further down: op - 1 into the four operators, and b into `kinds`.
    if (op < 1 || op > 4 || bytes.size() != kinds.size())
        return chosen;
    for (std::size_t b = 0; b < bytes.size(); ++b) {
        const DragByte& byte = bytes[b];
        if (byte.position >= trial.size())
            return {};
        const int own = block[byte.position];
        // When no value in the range yields a usable handle, the byte keeps the value it had.
        int best = own;
        double bestDistance = INFINITY;
        for (int value = byte.minValue; value <= byte.maxValue; ++value) {
            trial[byte.position] = static_cast<std::uint8_t>(value);
            // Each candidate goes through the full decoder, so clamping and unit conversion are
            // the same as for a real voice. No checksum needs updating in the copy, as DecodeVoice
            // does not check them.
            const VoiceParameters v = DecodeVoice(trial.data(), trial.size());
            const std::optional<EnvelopePoint> point = HandlePoint(
                Envelope(v.op[std::size_t(op - 1)], midiKey, heldSeconds, v.reverbRate), handle);
            if (!point)
                continue;
            // Only the byte's own direction counts: D1L is judged by level alone and D1R by time
            // alone, so a sideways drag does not disturb the choice of level.
            const double distance = kinds[b].time ? std::abs(point->seconds - target.seconds)
                                                  : std::abs(point->db - target.db);
            if (!std::isfinite(distance))
                continue;
            // Nearer, or as near and nearer the block's own value.
            if (distance < bestDistance - 1e-12 || (std::abs(distance - bestDistance) <= 1e-12 &&
                                                    std::abs(value - own) < std::abs(best - own))) {
                // The tie rule matters where several values give the same point. With a key
                // scaling of 10, AR 26 to 31 all reach chip rate 62 or more and peak at 0 s; if
                // the block holds 29, a drag to 0 s moves from 26 up to 29 and stays there, where
                // a plain "nearer" test would have stopped at 26.
                best = value;
                bestDistance = distance;
            }
        }
        // The loop leaves the last value tried in the copy. Putting the chosen one back lets the
        // next byte be fitted against it, as D1R needs the D1L just picked.
        trial[byte.position] = static_cast<std::uint8_t>(best);
        chosen.push_back(static_cast<std::uint8_t>(best));
    }
    return chosen;
}

}  // namespace fm::display
