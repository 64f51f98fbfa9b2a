// The population file (.mtr). All integers are unsigned 16-bit little-endian; no gaps.
//
//   offset  size  field
//   0       4     magic "MTRA" (written) or "MTRB" (also read)
//   4       1     major version (0)     version = major * 100 + minor
//   5       1     minor version (3)
//   6       2     voice length, must be 208
//   8       2     generation            (version >= 3 only)
//   then 32 records, individuals 0-31:
//           n+1   name and its NUL (at most 30 characters)
//           2     children
//           2     flags (0, 1 or 3)
//           2     age                   (version >= 3 only)
//           208   voice block
//
//   then the options part (written by the program since the breeding options; optional):
//           4     tag "MTRO"
//           2     length of the payload that follows
//           1     payload version (1)
//           1     flags: bit 0 audible voices, bit 1 in tune; the other bits 0
//           1     mutation amount, 1-100 (%)
//           4     locks, 32-bit little-endian: bit n locks voice part n (voice_parts)
//           1     lock source present (0 or 1); when 1:
//           208   lock source voice block
//           1     lock name length n, at most 30
//           n     lock name
//
//   then the lineage part (written when some individual's lineage is known; optional):
//           4     tag "MTRL"
//           2     length of the payload that follows
//           1     payload version (1)
//           then 32 entries, individuals 0-31:
//           1     origin (VoiceOrigin: 0 unknown, 1 random, 2 clone, 3 crossover, 4 receive,
//                 5 import, 6 edit, 7 match)
//           2     the generation it was made in
//           twice, parent a then parent b:
//           8     the parent's VoiceId, 64-bit little-endian; 0 for none
//           1     the parent's name length n, at most 30
//           n     the parent's name
//
// Read takes the header and the 32 records, then the parts that follow, each a tag, a length
// and its payload, in any order; a part of another tag is skipped by its length. A reader that
// does not know the parts reads the same 32 individuals and skips them. A part that is absent
// leaves the population's options as they were and the lineages unknown; one that is malformed
// (cut short, another version, a length or value that does not fit) is ignored the same way,
// and the records are read as ever.
//
// A file written by the program starts 4D 54 52 41 00 03 D0 00; the smallest one (all names
// empty, no lock source, no lineage known) has 10 + 32 * 215 = 6890 bytes of records and a
// 14-byte options part, 6904 bytes in all; a lock source adds 209 bytes and its name's length.
// A lineage part has 7 + 32 * 21 = 679 bytes and the length of each parent name.

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "genetics/population.h"

namespace {

constexpr char WrittenMagic[4] = {'M', 'T', 'R', 'A'};
constexpr char OtherMagic[4] = {'M', 'T', 'R', 'B'};
constexpr std::uint16_t MajorVersion = 0;
constexpr std::uint16_t MinorVersion = 3;
constexpr std::uint16_t FirstVersionWithAges = 3;  // also the first with the generation

constexpr char OptionsTag[4] = {'M', 'T', 'R', 'O'};
constexpr std::uint8_t OptionsVersion = 1;
constexpr std::uint8_t FlagAudible = 1, FlagInTune = 2;
constexpr std::size_t OptionsFixedLength = 8;  // version to lock-source flag
constexpr char LineageTag[4] = {'M', 'T', 'R', 'L'};
constexpr std::uint8_t LineageVersion = 1;
constexpr std::uint8_t LastOrigin = static_cast<std::uint8_t>(LastVoiceOrigin);
constexpr std::size_t PartHeadLength = 6;           // tag and length
constexpr std::size_t MostTrailingBytes = 1 << 16;  // read after the records, at most
static_assert(voice_parts::Count <= 32, "the locks fit the part's 32 bits");

// Reads from the stream and remembers whether everything asked for was there.
class FileReader {
public:
    explicit FileReader(std::FILE* file) : file(file) {}

    bool Bytes(void* to, std::size_t n) {
        ok = ok && std::fread(to, 1, n, file) == n;
        return ok;
    }
    bool Byte(std::uint8_t& to) { return Bytes(&to, 1); }
    bool Word(std::uint16_t& to) {
        std::uint8_t b[2] = {};
        if (!Bytes(b, 2))
            return false;
        to = static_cast<std::uint16_t>(b[0] | b[1] << 8);
        return true;
    }

    // A NUL-terminated name into a field of OChromosome::NameSize bytes. Characters past the
    // thirtieth are skipped up to the NUL, so nothing lands beyond the field.
    bool Name(char* to) {
        std::size_t n = 0;
        for (;;) {
            std::uint8_t c;
            if (!Byte(c))
                return false;
            if (c == 0)
                break;
            if (n < OChromosome::MaxNameLength)
                to[n++] = static_cast<char>(c);
        }
        std::memset(to + n, 0, OChromosome::NameSize - n);
        return true;
    }

private:
    std::FILE* file;
    bool ok = true;
};

void PutWord(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void PutOptions(std::vector<std::uint8_t>& out, const BreedingOptions& options) {
    std::vector<std::uint8_t> payload;
    payload.push_back(OptionsVersion);
    payload.push_back(static_cast<std::uint8_t>((options.audibleVoices ? FlagAudible : 0) |
                                                (options.inTune ? FlagInTune : 0)));
    payload.push_back(static_cast<std::uint8_t>(std::clamp(options.mutationAmount, 1, 100)));
    const auto locks = static_cast<std::uint32_t>(options.locks.to_ulong());
    for (int shift = 0; shift < 32; shift += 8)
        payload.push_back(static_cast<std::uint8_t>(locks >> shift));
    const bool haveSource = options.lockSource.size() == VoiceLength();
    payload.push_back(haveSource ? 1 : 0);
    if (haveSource) {
        payload.insert(payload.end(), options.lockSource.begin(), options.lockSource.end());
        const std::size_t n = std::min(strnlen(options.lockName.c_str(), options.lockName.size()),
                                       OChromosome::MaxNameLength);
        payload.push_back(static_cast<std::uint8_t>(n));
        payload.insert(payload.end(), options.lockName.begin(), options.lockName.begin() + n);
    }
    out.insert(out.end(), OptionsTag, OptionsTag + 4);
    PutWord(out, static_cast<std::uint16_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
}

bool AnyLineageKnown(const std::array<OChromosome, OPopulation::Size>& individuals) {
    return std::any_of(individuals.begin(), individuals.end(), [](const OChromosome& c) {
        return c.lineage.origin != VoiceOrigin::Unknown;
    });
}

void PutLineage(std::vector<std::uint8_t>& out,
                const std::array<OChromosome, OPopulation::Size>& individuals) {
    std::vector<std::uint8_t> payload;
    payload.push_back(LineageVersion);
    for (const OChromosome& individual : individuals) {
        const Lineage& lineage = individual.lineage;
        payload.push_back(static_cast<std::uint8_t>(lineage.origin));
        PutWord(payload, lineage.generation);
        for (const VoiceParent* parent : {&lineage.a, &lineage.b}) {
            for (int shift = 0; shift < 64; shift += 8)
                payload.push_back(static_cast<std::uint8_t>(parent->id >> shift));
            const std::size_t n = std::min(strnlen(parent->name.c_str(), parent->name.size()),
                                           OChromosome::MaxNameLength);
            payload.push_back(static_cast<std::uint8_t>(n));
            payload.insert(payload.end(), parent->name.begin(), parent->name.begin() + n);
        }
    }
    out.insert(out.end(), LineageTag, LineageTag + 4);
    PutWord(out, static_cast<std::uint16_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
}

bool InSomePart(std::uint16_t position) {
    for (std::size_t part = 0; part < voice_parts::Count; ++part) {
        const auto& positions = voice_parts::Positions(part);
        if (std::binary_search(positions.begin(), positions.end(), position))
            return true;
    }
    return false;
}

// The options part's payload, when it is well-formed.
std::optional<BreedingOptions> ReadOptions(const std::vector<std::uint8_t>& payload) {
    const std::size_t length = payload.size();
    if (length < OptionsFixedLength)
        return std::nullopt;
    const std::uint8_t* p = payload.data();
    const std::uint32_t locks = static_cast<std::uint32_t>(p[3]) | p[4] << 8 | p[5] << 16 |
                                static_cast<std::uint32_t>(p[6]) << 24;
    if (p[0] != OptionsVersion || (p[1] & ~(FlagAudible | FlagInTune)) != 0 || p[2] < 1 ||
        p[2] > 100 || (locks >> voice_parts::Count) != 0 || p[7] > 1)
        return std::nullopt;
    BreedingOptions options;
    options.audibleVoices = (p[1] & FlagAudible) != 0;
    options.inTune = (p[1] & FlagInTune) != 0;
    options.mutationAmount = p[2];
    options.locks = VoiceLocks(locks);
    if (p[7] == 0)
        return length == OptionsFixedLength ? std::optional(options) : std::nullopt;

    const std::size_t nameAt = OptionsFixedLength + VoiceLength();
    if (length <= nameAt || length != nameAt + 1 + payload[nameAt] ||
        payload[nameAt] > OChromosome::MaxNameLength)
        return std::nullopt;
    options.lockSource.assign(p + OptionsFixedLength, p + nameAt);
    options.lockName.assign(p + nameAt + 1, p + length);
    if (options.lockName.find('\0') != std::string::npos)
        return std::nullopt;
    // The values that locks copy go into every voice bred: each must be in its gene's range.
    for (const GeneRecord* gene = GeneTable(); gene->byteIndex != GeneRecord::EndOfTable; ++gene) {
        const std::uint8_t v = options.lockSource[gene->byteIndex];
        if ((v < gene->minValue || v > gene->maxValue) && InSomePart(gene->byteIndex))
            return std::nullopt;
    }
    return options;
}

// The lineage part's payload, when it is well-formed: the 32 individuals' lineages.
std::optional<std::array<Lineage, OPopulation::Size>>
ReadLineage(const std::vector<std::uint8_t>& payload) {
    std::size_t at = 0;
    auto take = [&](std::size_t n) { return payload.size() - at >= n; };
    if (!take(1) || payload[at++] != LineageVersion)
        return std::nullopt;
    std::array<Lineage, OPopulation::Size> lineages;
    for (Lineage& lineage : lineages) {
        if (!take(3) || payload[at] > LastOrigin)
            return std::nullopt;
        lineage.origin = static_cast<VoiceOrigin>(payload[at]);
        lineage.generation = static_cast<std::uint16_t>(payload[at + 1] | payload[at + 2] << 8);
        at += 3;
        for (VoiceParent* parent : {&lineage.a, &lineage.b}) {
            if (!take(9))
                return std::nullopt;
            parent->id = 0;
            for (int k = 7; k >= 0; --k)
                parent->id = parent->id << 8 | payload[at + static_cast<std::size_t>(k)];
            const std::size_t n = payload[at + 8];
            at += 9;
            if (n > OChromosome::MaxNameLength || !take(n))
                return std::nullopt;
            parent->name.assign(payload.begin() + static_cast<long>(at),
                                payload.begin() + static_cast<long>(at + n));
            if (parent->name.find('\0') != std::string::npos)
                return std::nullopt;
            at += n;
        }
    }
    if (at != payload.size())
        return std::nullopt;
    return lineages;
}

// The parts after the last record: each a tag, a length and a payload of that length. The
// walk stops at the end, at a part cut short, or past MostTrailingBytes.
struct TrailingParts {
    std::optional<BreedingOptions> options;
    std::optional<std::array<Lineage, OPopulation::Size>> lineage;
};

TrailingParts ReadTrailingParts(std::FILE* file) {
    std::vector<std::uint8_t> rest;
    std::uint8_t chunk[4096];
    for (std::size_t n;
         rest.size() < MostTrailingBytes && (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
        rest.insert(rest.end(), chunk, chunk + n);
    TrailingParts parts;
    std::size_t at = 0;
    while (rest.size() - at >= PartHeadLength) {
        const std::uint8_t* tag = rest.data() + at;
        const std::size_t length = rest[at + 4] | static_cast<std::size_t>(rest[at + 5]) << 8;
        at += PartHeadLength;
        if (rest.size() - at < length)
            break;
        const std::vector<std::uint8_t> payload(rest.begin() + static_cast<long>(at),
                                                rest.begin() + static_cast<long>(at + length));
        at += length;
        if (std::memcmp(tag, OptionsTag, 4) == 0 && !parts.options)
            parts.options = ReadOptions(payload);
        else if (std::memcmp(tag, LineageTag, 4) == 0 && !parts.lineage)
            parts.lineage = ReadLineage(payload);
    }
    return parts;
}

}  // namespace

bool OPopulation::Read(std::FILE* file, PopulationReadFault* fault) {
    PopulationReadFault unused;
    PopulationReadFault& why = fault != nullptr ? *fault : unused;
    why = PopulationReadFault{};
    auto refuse = [&why](PopulationReadFault::Cause cause) {
        why.cause = cause;
        return false;
    };
    FileReader in(file);
    char magic[4];
    if (!in.Bytes(magic, 4) ||
        (std::memcmp(magic, WrittenMagic, 4) != 0 && std::memcmp(magic, OtherMagic, 4) != 0))
        return refuse(PopulationReadFault::Cause::NotPopulationFile);

    std::uint8_t major = 0, minor = 0;
    std::uint16_t voiceLength = 0;
    if (!in.Byte(major) || !in.Byte(minor) || !in.Word(voiceLength))
        return refuse(PopulationReadFault::Cause::Truncated);
    if (voiceLength != VoiceLength()) {
        why.voiceLength = voiceLength;
        return refuse(PopulationReadFault::Cause::VoiceLength);
    }
    const auto version = static_cast<std::uint16_t>(major * 100 + minor);
    const bool hasAges = version >= FirstVersionWithAges;

    // Everything is read into a copy first, so a file that ends early leaves this population
    // exactly as it was.
    std::uint16_t readGeneration = 0;
    if (hasAges && !in.Word(readGeneration))
        return refuse(PopulationReadFault::Cause::Truncated);
    std::vector<OChromosome> read(Size);
    for (OChromosome& individual : read) {
        std::uint16_t flags = 0, age = 0;
        if (!in.Name(individual.name) || !in.Word(individual.children) || !in.Word(flags) ||
            (hasAges && !in.Word(age)) || !in.Bytes(individual.data.data(), VoiceLength()))
            return refuse(PopulationReadFault::Cause::Truncated);
        individual.flags = flags;
        if (individual.flags & OChromosome::FlagDead)
            individual.Kill();  // a killed individual comes back dead: not sendable any more
        individual.age = age;
    }
    // A voice that is not fit to go to the instrument as it stands (a status byte inside a
    // system-exclusive message, say) stays as the file holds it, in an individual that is dead:
    // never sent, never bred from, written back unchanged until something replaces it.
    for (std::size_t i = 0; i < Size; ++i) {
        const VoiceBlockCheck check = CheckVoiceBlock(read[i].data.data(), read[i].data.size());
        if (!check.Ok()) {
            read[i].flags = OChromosome::FlagDead;
            why.damaged.push_back({i, read[i].name, check});
        }
    }

    const TrailingParts parts = ReadTrailingParts(file);
    if (parts.lineage) {
        for (std::size_t i = 0; i < Size; ++i)
            read[i].lineage = (*parts.lineage)[i];
    }

    generation = readGeneration;
    for (std::size_t i = 0; i < Size; ++i)
        individuals[i] = std::move(read[i]);
    if (parts.options)
        options = *parts.options;
    return true;
}

bool OPopulation::Write(std::FILE* file) const {
    std::vector<std::uint8_t> out;
    out.reserve(10 + Size * (OChromosome::NameSize + 6 + VoiceLength()));
    out.insert(out.end(), WrittenMagic, WrittenMagic + 4);
    out.push_back(MajorVersion);
    out.push_back(MinorVersion);
    PutWord(out, VoiceLength());
    PutWord(out, generation);
    for (const OChromosome& individual : individuals) {
        const std::size_t nameLength = strnlen(individual.name, OChromosome::MaxNameLength);
        out.insert(out.end(), individual.name, individual.name + nameLength);
        out.push_back(0);
        PutWord(out, individual.children);
        PutWord(out, individual.flags);
        PutWord(out, individual.age);
        out.insert(out.end(), individual.data.begin(), individual.data.end());
    }
    PutOptions(out, options);
    if (AnyLineageKnown(individuals))
        PutLineage(out, individuals);
    return std::fwrite(out.data(), 1, out.size(), file) == out.size() && std::fflush(file) == 0 &&
           !std::ferror(file);
}
