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
// A file written by the program starts 4D 54 52 41 00 03 D0 00; the smallest one (all names
// empty) has 10 + 32 * 215 = 6890 bytes.

#include <cstring>
#include <vector>

#include "genetics/population.h"

namespace {

constexpr char WrittenMagic[4] = {'M', 'T', 'R', 'A'};
constexpr char OtherMagic[4] = {'M', 'T', 'R', 'B'};
constexpr std::uint16_t MajorVersion = 0;
constexpr std::uint16_t MinorVersion = 3;
constexpr std::uint16_t FirstVersionWithAges = 3;  // also the first with the generation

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

    generation = readGeneration;
    for (std::size_t i = 0; i < Size; ++i)
        individuals[i] = std::move(read[i]);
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
    return std::fwrite(out.data(), 1, out.size(), file) == out.size() && std::fflush(file) == 0 &&
           !std::ferror(file);
}
