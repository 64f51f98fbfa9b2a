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
// Read takes the header and the 32 records and then stops: it never looks for the end of the
// file, so a reader that does not know the options part reads the same 32 individuals and
// skips the part. A part that is absent leaves the population's options as they were; one
// that is malformed (another tag, cut short, another version, a length or value that does not
// fit) is ignored the same way, and the records are read as ever.
//
// A file written by the program starts 4D 54 52 41 00 03 D0 00; the smallest one (all names
// empty, no lock source) has 10 + 32 * 215 = 6890 bytes of records and a 14-byte options part,
// 6904 bytes in all; a lock source adds 209 bytes and its name's length.

#include <algorithm>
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

bool InSomePart(std::uint16_t position) {
    for (std::size_t part = 0; part < voice_parts::Count; ++part) {
        const auto& positions = voice_parts::Positions(part);
        if (std::binary_search(positions.begin(), positions.end(), position))
            return true;
    }
    return false;
}

// The options part after the last record, when it is there and well-formed.
std::optional<BreedingOptions> ReadOptions(std::FILE* file) {
    FileReader in(file);
    char tag[4];
    std::uint16_t length = 0;
    if (!in.Bytes(tag, 4) || std::memcmp(tag, OptionsTag, 4) != 0 || !in.Word(length) ||
        length < OptionsFixedLength)
        return std::nullopt;
    std::vector<std::uint8_t> payload(length);
    if (!in.Bytes(payload.data(), payload.size()))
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

    const std::optional<BreedingOptions> readOptions = ReadOptions(file);

    generation = readGeneration;
    for (std::size_t i = 0; i < Size; ++i)
        individuals[i] = std::move(read[i]);
    if (readOptions)
        options = *readOptions;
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
    return std::fwrite(out.data(), 1, out.size(), file) == out.size() && std::fflush(file) == 0 &&
           !std::ferror(file);
}
