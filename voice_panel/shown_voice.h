#pragma once
// The voice a window offers the voice panel: its block and what the window knows of it.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

struct OAuditionPicture;

// One byte of the voice block that the panel's editor offers: a spin box over its range.
struct OEditableByte {
    std::uint16_t position = 0;  // in the voice block, 0-207
    int minValue = 0;            // the range the byte may take, inclusive
    int maxValue = 0;
    int op = 0;        // operator 1-4 of an operator's parameter; 0 for a voice-wide one
    std::string name;  // "OUT", "ALGORITHM", "LFO SPEED", ...
    std::string part;  // the lockable part that holds it ("op2.level"); empty for none

    // "OP2 OUT" for an operator's parameter, the name alone for a voice-wide one.
    std::string Label() const { return op == 0 ? name : "OP" + std::to_string(op) + " " + name; }
    bool operator==(const OEditableByte&) const = default;
};

// A byte of the voice block set to a value, as the panel's editor asks for it.
struct OByteEdit {
    std::uint16_t position = 0;
    std::uint8_t value = 0;
    bool operator==(const OByteEdit&) const = default;
};

struct OShownVoice {
    std::vector<std::uint8_t> block;  // the 208-byte voice block
    std::string name;                 // the individual's name, UTF-8 (up to 30 characters)
    int generation = 0;               // the population's generation
    int age = 0;                      // evolve steps the individual has survived
    // The parts of the voice that evolve keeps, by their names in the population's options
    // ("op1.envelope", "algorithm", "lfo", "pitch-envelope", "transpose", ...).
    std::set<std::string> lockedParts;
    // The bytes the user may edit, in the editor's order; empty for a voice that is not
    // editable (a damaged one).
    std::vector<OEditableByte> editable;
    // The recording the population was bred toward, shown beside the voice's audition for
    // comparison: its pictures (voice_panel/audition_renderer.h) and its name; none for a
    // population without one.
    std::shared_ptr<const OAuditionPicture> target;
    std::string targetName;
};
