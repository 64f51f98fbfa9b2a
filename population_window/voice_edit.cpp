/*
 * Builds the list of editable voice bytes by joining two tables of names and positions with the
 * gene table's ranges and the names of the voice parts. The list is made once, on first use, and
 * lookups by position scan it. A position needs both a table entry here and a gene with a range to
 * appear; lacking either, it is silently left out.
 */
#include "population_window/voice_edit.h"

#include <array>
#include <map>
#include <string>

#include "genetics/breeding_options.h"
#include "genetics/voice.h"

namespace {

// The operators' blocks store their slots in the order op4, op2, op3, op1.
constexpr std::array<int, 4> SlotOperator = {4, 2, 3, 1};

// An operator's parameters: where slot 0's byte lies and how far apart the slots are.
struct OperatorParameter {
    // The byte of a slot lies at slot0 + slot * stride. AR of operator 2, which is in slot 1, is
    // at 113 + 13 = 126; FIXRM of operator 1, in slot 3, is at 58 + 3 = 61.
    const char* name;
    std::uint16_t slot0;
    std::uint16_t stride;
};

// clang-format off
constexpr OperatorParameter OperatorParameters[] = {
    // Message 4, 13 bytes per operator from 113.
    {"AR",    113, 13}, {"D1R",   114, 13}, {"D2R",   115, 13}, {"RR",    116, 13},
    {"D1L",   117, 13}, {"LS",    118, 13}, {"RS",    119, 13}, {"EBS",   120, 13},
    {"AME",   121, 13}, {"KVS",   122, 13}, {"OUT",   123, 13}, {"CRS",   124, 13},
    {"DET",   125, 13},
    // Message 3, 5 bytes per operator from 82; message 2's fixed-range modes from 58.
    {"FIX",    82, 5},  {"FIXRG",  83, 5},  {"FINE",   84, 5},  {"FIXRM",  58, 1},
    {"OSW",    85, 5},  {"EGSFT",  86, 5},
};

// A parameter the voice has once, so its position is used as it stands, without slot or stride.
struct VoiceParameter {
    const char* name;
    std::uint16_t position;
};

// The order of the entries is the order in the finished list; it need not follow the positions, as
// REVERB (102) after CHORUS (183) shows.
constexpr VoiceParameter VoiceParameters[] = {
    {"ALGORITHM", 165},      {"FEEDBACK", 166},
    {"LFO SPEED", 167},      {"LFO DELAY", 168},     {"PMD", 169},          {"AMD", 170},
    {"LFO SYNC", 171},       {"LFO WAVE", 172},      {"PMS", 173},          {"AMS", 174},
    {"TRANSPOSE", 175},
    {"PEG R1", 200},         {"PEG R2", 201},        {"PEG R3", 202},
    {"PEG L1", 203},         {"PEG L2", 204},        {"PEG L3", 205},
    {"POLY/MONO", 176},      {"PITCH BEND", 177},    {"PORTA MODE", 178},   {"PORTA TIME", 179},
    {"SUSTAIN", 181},        {"CHORUS", 183},        {"REVERB", 102},
    {"MW PITCH", 184},       {"MW AMPLITUDE", 185},
    {"BC PITCH", 186},       {"BC AMPLITUDE", 187},  {"BC PITCH BIAS", 188}, {"BC EG BIAS", 189},
    {"FC VOLUME", 180},      {"FC PITCH", 103},      {"FC AMPLITUDE", 104},
    {"AT PITCH", 54},        {"AT AMPLITUDE", 55},   {"AT PITCH BIAS", 56}, {"AT EG BIAS", 57},
    {"LS SIGN", 62},
    {"EFFECT", 16},          {"EFFECT BALANCE", 17}, {"EFFECT LEVEL", 18},  {"STEREO MIX", 19},
    {"EFFECT PARAM 1", 20},  {"EFFECT PARAM 2", 21}, {"EFFECT PARAM 3", 22},
};
// clang-format on

// The gene of each position that has a range.
std::map<std::uint16_t, const GeneRecord*> RangedGenes() {
    std::map<std::uint16_t, const GeneRecord*> genes;
    // The table ends at a marker entry, not at a count. Equal limits mean a fixed byte, and the
    // name field is cut out as a half-open range. Should two genes share a position, the later one
    // wins.
    for (const GeneRecord* gene = GeneTable(); gene->byteIndex != GeneRecord::EndOfTable; ++gene)
        if (gene->minValue < gene->maxValue &&
            (gene->byteIndex < VoiceNameStart ||
             gene->byteIndex >= VoiceNameStart + VoiceNameLength))
            genes[gene->byteIndex] = gene;
    return genes;
}

// The name of the part that covers each position.
std::map<std::uint16_t, std::string> PartsByPosition() {
    std::map<std::uint16_t, std::string> parts;
    // A position in no part gets no entry, and one in several parts keeps the last part's name.
    for (std::size_t part = 0; part < voice_parts::Count; ++part)
        for (std::uint16_t position : voice_parts::Positions(part))
            parts[position] = voice_parts::PartName(part);
    return parts;
}

std::vector<OEditableByte> MakeEditableBytes() {
    const auto genes = RangedGenes();
    const auto parts = PartsByPosition();
    std::vector<OEditableByte> bytes;
    // Both tables go through here, so the limits come from the genes alone and are not repeated in
    // the tables.
    const auto add = [&](std::uint16_t position, int op, const char* name) {
        const auto gene = genes.find(position);
        if (gene == genes.end())
            return;  // fixed
        const auto part = parts.find(position);
        bytes.push_back({position, gene->second->minValue, gene->second->maxValue, op, name,
                         part == parts.end() ? std::string() : part->second});
    };
    // Goes by parameter first, then by operator 1 to 4, so the four values of one parameter stand
    // together. The innermost loop looks up the slot of an operator: 1 is found in slot 3, which
    // puts its OUT at 123 + 3 * 13 = 162.
    for (const OperatorParameter& parameter : OperatorParameters)
        for (int op = 1; op <= 4; ++op)
            for (std::size_t slot = 0; slot < 4; ++slot)
                if (SlotOperator[slot] == op)
                    add(static_cast<std::uint16_t>(parameter.slot0 + slot * parameter.stride), op,
                        parameter.name);
    // Operator 0 marks a byte that belongs to the whole voice.
    for (const VoiceParameter& parameter : VoiceParameters)
        add(parameter.position, 0, parameter.name);
    return bytes;
}

}  // namespace

const std::vector<OEditableByte>& EditableVoiceBytes() {
    // Initialised by the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const std::vector<OEditableByte> bytes = MakeEditableBytes();
    return bytes;
}

std::optional<OEditableByte> FindEditableVoiceByte(std::uint16_t position) {
    for (const OEditableByte& byte : EditableVoiceBytes())
        if (byte.position == position)
            return byte;
    return std::nullopt;
}
