// mutara-breed: breeds populations from the command line, for scripts and batch work, with the
// genetic algorithm and the breeding options of the program itself.
//
//   mutara-breed new OUT.mtr [options]                    every place empty, generation 0
//   mutara-breed random OUT.mtr [options]                 32 new voices, generation 1
//   mutara-breed evolve IN.mtr OUT.mtr --keep LIST [...]  LIST survives, the rest is bred anew
//
// The options given replace those that the population holds (its file's options part); the
// written file keeps the result. IN and OUT may be one file: the output is written beside its
// target and renamed over it, as a save is. Exit codes: 0 done, 1 bad command line (also a
// --keep or --from place that IN holds no voice at), 2 input unreadable or refused, 3 output
// not written.

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "breed/files.h"
#include "breeding/checked_evolve.h"
#include "breeding/parallel.h"
#include "fm/voice_analysis.h"
#include "genetics/population.h"
#include "genetics/voice.h"
#include "render/command_line.h"
#include "render/regular_file.h"

namespace {

// Success is a plain 0 and has no constant here. Parse hands ExitUsage back to main, which returns
// it unchanged; main also uses it for faults that show only once IN has been read, such as a
// --keep place that is dead.
constexpr int ExitUsage = 1;
constexpr int ExitInput = 2;
constexpr int ExitOutput = 3;
// The bound of each loop over individuals and of the --keep array. The usage text, the messages
// and the range of --from spell it out as 32 or 0-31, so they have to change along with it.
constexpr std::size_t Places = OPopulation::Size;

// Ends just before the part names, because main prints those itself from voice_parts, wrapped into
// lines, and then adds UsageTail. A part added there shows up in the help without an edit here.
const char* const UsageHead =
    "Usage: mutara-breed new OUT.mtr [options]\n"
    "  or:  mutara-breed random OUT.mtr [options]\n"
    "  or:  mutara-breed evolve IN.mtr OUT.mtr --keep LIST [options]\n"
    "Breeds populations of Mutara's FM voices from the command line.\n"
    "\n"
    "Commands:\n"
    "  new       a population whose 32 places are all empty (generation 0)\n"
    "  random    a population of 32 new voices (generation 1)\n"
    "  evolve    the individuals of IN at the places in LIST survive, all others are\n"
    "            killed, and one evolve fills their places; IN and OUT may be the same\n"
    "            file\n"
    "\n"
    "Options:\n"
    "  --keep LIST             places 0-31 that survive, as in 0,3,7-9 (evolve only;\n"
    "                          each must hold a living individual)\n"
    "  --seed N                seed the random generator with N (0-65535); without it\n"
    "                          the clock seeds it, as in the program\n"
    "  --crossover-ratio R     the chance that a crossover point takes its genes from\n"
    "                          the second parent (default 5000)\n"
    "  --mutation-rate R       the chance that an inherited gene mutates (default 100)\n"
    "  --transposition-rate R  the chance that a parameter group is swapped between\n"
    "                          two slots (default 100); all three in units of\n"
    "                          1/10000, 0-10000, as the program's genetics settings\n"
    "  --audible, --no-audible every new voice must be worth hearing: audible, not\n"
    "                          clipping, at its peak within a second (default on)\n"
    "  --in-tune, --no-in-tune new voices are kept in tune (default off)\n"
    "  --amount N              a mutated gene moves by at most N % of its range, 1-100\n"
    "                          (default 100: drawn anew over its full range)\n"
    "  --lock PART             every new voice keeps this part of the voice at --from;\n"
    "                          repeatable; the parts given replace the population's\n"
    "  --no-locks              no part locked\n"
    "  --from N                the place 0-31 of IN whose voice the locks keep (evolve\n"
    "                          only: a new population has no voices yet)\n"
    "  --key K                 the MIDI key 0-127 at which new voices are heard, and\n"
    "                          --report hears them (default 60)\n"
    "  --velocity V            its velocity 1-127 (default 100)\n"
    "  --threads N             threads that hear the new voices (default: one per core)\n"
    "  --report                print a line per voice of OUT to stdout, tab-separated:\n"
    "                          place, name, alive, loudness (LUFS), band-filtered peak\n"
    "                          (dBFS), worth hearing, pitch (Hz) and its nearest note\n"
    "  --help                  this text\n"
    "\n"
    "Options not given keep what IN's population holds; a new population starts from\n"
    "the defaults.\n"
    "\n"
    "PART is one of:\n";

const char* const UsageTail =
    "\n"
    "Exit codes: 0 done, 1 bad command line, 2 input unreadable or refused, 3 output not "
    "written.\n";

// Joins the names with single spaces and none in front, for the one-line message about an unknown
// --lock part. The help text does not use it, since it has to break its lines.
std::string PartNames() {
    std::string names;
    for (std::size_t part = 0; part < voice_parts::Count; ++part)
        names += std::string(part == 0 ? "" : " ") + voice_parts::PartName(part);
    return names;
}

// What the command line asks; an unset optional keeps what the population holds.
struct Options {
    // Together with files, filled in only at the end of Parse, once every argument has been sorted
    // into options and words. After --help both are still empty.
    std::string command;
    // IN and OUT for evolve, OUT alone for new and random. The last entry is therefore the output
    // in either case, and the first is the input only for evolve.
    std::vector<std::string> files;
    std::optional<std::uint16_t> seed;
    std::optional<std::int16_t> crossoverRatio, mutationRate, transpositionRate;
    std::optional<bool> audible, inTune;
    std::optional<int> amount;
    // Unset and empty differ: unset leaves the population's locks alone, while an empty set, as
    // --no-locks makes it, removes them.
    std::optional<VoiceLocks> locks;
    std::optional<std::size_t> from;
    // Indexed by place, true for a survivor. Once Parse has accepted an evolve it is set, so main
    // dereferences it there without asking.
    std::optional<std::array<bool, Places>> keep;
    // The key and velocity are plain values, not optionals: they go into the NoteSpec of this run,
    // for breeding and report alike, and nothing in the population stands in for them.
    int key = 60;
    int velocity = 100;
    // hardware_concurrency() may return 0 when the number of cores is unknown; the maximum keeps
    // at least one thread.
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    bool report = false;
};

// Goes to stderr, for warnings as well as errors, so that stdout carries nothing but the help or
// the tab-separated report and can be piped on.
void Complain(const std::string& message) {
    std::fprintf(stderr, "mutara-breed: %s\n", message.c_str());
}

// A list of places: places and ranges of them, separated by commas ("0,3,7-9"). Returns an
// empty string, or what is wrong with it.
std::string ParsePlaces(const std::string& text, std::array<bool, Places>* places) {
    // The array is cleared first, so its earlier content does not matter. After a fault it may
    // hold the places of the items before the bad one; the caller drops it then.
    places->fill(false);
    if (text.empty())
        return "an empty list of places";
    // Takes one item per round. For "0,3,7-9" the items are "0", "3" and "7-9"; the first two give
    // a equal to b, the last a = 7 and b = 9, and in all five places are set. Overlapping or
    // repeated items merely set a place again.
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        // With no further comma, comma is npos and the length comes out huge; substr cuts it at
        // the end of the text, so the last item needs no case of its own.
        const std::string item = text.substr(start, comma - start);
        const std::size_t dash = item.find('-');
        const std::string first = item.substr(0, dash);
        const std::string last = dash == std::string::npos ? first : item.substr(dash + 1);
        // The upper limit is LONG_MAX rather than 31 so that a number such as 40 passes here and
        // gets the more exact out-of-range message below.
        long a = 0, b = 0;
        if (!ParseInteger(first, 0, LONG_MAX, &a) || !ParseInteger(last, 0, LONG_MAX, &b))
            return "'" + item + "' is neither a place nor a range of places, as in 0,3,7-9";
        if (a > b)
            return "the range '" + item + "' runs backwards";
        // Checking b alone is enough: a is at least 0 and, after the test above, no greater than
        // b. This check must stay ahead of the loop, which indexes the array with p unchecked.
        if (b >= long(Places))
            return "place " + std::to_string(b) + " is out of range 0-31";
        for (long p = a; p <= b; ++p)
            (*places)[std::size_t(p)] = true;
        // Reached only after the last item has set its places, so a good list marks at least one
        // place and evolve has at least one survivor.
        if (comma == std::string::npos)
            return {};
        start = comma + 1;
    }
}

// Returns 0 when the command line is good, else the exit code (with its message printed).
int Parse(int argc, char** argv, Options* o, bool* help) {
    // Words are collected apart from the options, so command and files may stand anywhere between
    // them; only their order among themselves counts.
    std::vector<std::string> words;
    bool locked = false;  // a --lock seen
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            *help = true;
            // Leaves at once, without the checks on command and files, so --help works alone. A
            // fault in an argument further left has already ended the parse with its own message.
            return 0;
        }
        // Pairs a switch with the Options member it sets, through a pointer to member. Of two
        // opposite switches the later wins: --audible --no-audible leaves audible set to false.
        struct Flag {
            const char* name;
            std::optional<bool> Options::*option;
            bool value;
        };
        static const Flag flags[] = {
            {"--audible", &Options::audible, true},
            {"--no-audible", &Options::audible, false},
            {"--in-tune", &Options::inTune, true},
            {"--no-in-tune", &Options::inTune, false},
        };
        bool flagged = false;
        for (const Flag& flag : flags)
            if (arg == flag.name) {
                o->*flag.option = flag.value;
                flagged = true;
            }
        if (flagged)
            continue;
        if (arg == "--report") {
            o->report = true;
            continue;
        }
        // Clears the --lock options to its left too. A --lock to its right still counts: it adds
        // to the set that has just been emptied.
        if (arg == "--no-locks") {
            o->locks = VoiceLocks{};
            continue;
        }
        // Not an option: a word, "-" or "-5" among them (refused later as command or file).
        if (arg.size() < 2 || arg[0] != '-' || std::isdigit(static_cast<unsigned char>(arg[1]))) {
            words.push_back(arg);
            continue;
        }
        struct Numeric {
            const char* name;
            long low, high;
        };
        // The limits also make the narrowing casts below lossless: 65535 fits std::uint16_t and
        // 10000 fits std::int16_t. --from ends at 31 so that main can index the individuals with
        // it directly.
        static const Numeric numerics[] = {
            {"--seed", 0, 65535},
            {"--crossover-ratio", 0, 10000},
            {"--mutation-rate", 0, 10000},
            {"--transposition-rate", 0, 10000},
            {"--amount", 1, 100},
            {"--from", 0, 31},
            {"--key", 0, 127},
            {"--velocity", 1, 127},
            {"--threads", 1, 1024},
        };
        const Numeric* numeric = nullptr;
        for (const Numeric& n : numerics)
            if (arg == n.name)
                numeric = &n;
        // Comes before the test for a missing value, so that an unknown option at the end of the
        // line is reported as unknown and not as lacking a value.
        if (numeric == nullptr && arg != "--keep" && arg != "--lock") {
            Complain("unknown option " + arg + " (see --help)");
            return ExitUsage;
        }
        if (i + 1 >= argc) {
            Complain(arg + " needs a value (see --help)");
            return ExitUsage;
        }
        // Steps over the value as well, so the loop does not look at it again as an argument. It
        // is taken whatever it looks like, even with a dash in front.
        const std::string value = argv[++i];
        if (numeric != nullptr) {
            long v = 0;
            if (!ParseInteger(value, numeric->low, numeric->high, &v)) {
                Complain(arg + " needs a whole number from " + std::to_string(numeric->low) +
                         " to " + std::to_string(numeric->high) + ", not '" + value + "'");
                return ExitUsage;
            }
            // The final else stands for --threads. A new row in the numerics table needs a branch
            // of its own here, or its value would end up as the thread count.
            if (arg == "--seed")
                o->seed = std::uint16_t(v);
            else if (arg == "--crossover-ratio")
                o->crossoverRatio = std::int16_t(v);
            else if (arg == "--mutation-rate")
                o->mutationRate = std::int16_t(v);
            else if (arg == "--transposition-rate")
                o->transpositionRate = std::int16_t(v);
            else if (arg == "--amount")
                o->amount = int(v);
            else if (arg == "--from")
                o->from = std::size_t(v);
            else if (arg == "--key")
                o->key = int(v);
            else if (arg == "--velocity")
                o->velocity = int(v);
            else
                o->threads = unsigned(v);
            continue;
        }
        if (arg == "--keep") {
            std::array<bool, Places> places{};
            if (const std::string fault = ParsePlaces(value, &places); !fault.empty()) {
                Complain("--keep " + value + ": " + fault);
                return ExitUsage;
            }
            // Replaces an earlier list as a whole: --keep 1 --keep 2 keeps place 2 only.
            o->keep = places;
            continue;
        }
        // What is left is --lock. The first replaces the population's locks, the others add.
        const std::optional<std::size_t> part = voice_parts::FindPart(value);
        if (!part) {
            Complain("--lock " + value + ": no such part of a voice; the parts are " + PartNames());
            return ExitUsage;
        }
        if (!locked)
            o->locks = VoiceLocks{};
        locked = true;
        // The optional is sure to hold a value here: the first --lock creates it, and a --no-locks
        // in between assigns an empty set instead of unsetting it.
        o->locks->set(*part);
    }

    if (words.empty()) {
        Complain("needs a command: new, random or evolve (see --help)");
        return ExitUsage;
    }
    o->command = words[0];
    o->files.assign(words.begin() + 1, words.end());
    const bool evolve = o->command == "evolve";
    if (!evolve && o->command != "new" && o->command != "random") {
        Complain("unknown command " + o->command + ": new, random or evolve (see --help)");
        return ExitUsage;
    }
    // This exact count is what lets main use files.back() and, for evolve, files[0] without a
    // check.
    if (o->files.size() != (evolve ? 2u : 1u)) {
        Complain(o->command +
                 (evolve ? " needs an input and an output file" : " needs one output file") +
                 " (see --help)");
        return ExitUsage;
    }
    if (evolve && !o->keep) {
        Complain("evolve needs --keep LIST, the places that survive (see --help)");
        return ExitUsage;
    }
    if (!evolve && o->keep) {
        Complain("--keep is for evolve: " + o->command + " has no individuals to keep");
        return ExitUsage;
    }
    if (!evolve && o->from) {
        Complain("--from is for evolve: a population that " + o->command +
                 " makes has no voice yet whose parts the locks could keep");
        return ExitUsage;
    }
    // Asks for any lock, not just for a value, so --no-locks is accepted with new and random,
    // where it asks for nothing they lack.
    if (!evolve && o->locks && o->locks->any()) {
        Complain("--lock needs a voice whose parts are kept, and a population that " + o->command +
                 " makes has none yet: lock parts on evolve, with --from N");
        return ExitUsage;
    }
    return 0;
}

// "A4+3": the nearest note to `hz` (MIDI 69 = A4 = 440 Hz) and how many cents it is off.
std::string NoteName(double hz) {
    static const char* const names[] = {"C",  "C#", "D",  "D#", "E",  "F",
                                        "F#", "G",  "G#", "A",  "A#", "B"};
    // Needs hz above 0, which PrintReport sees to. Twelve keys make one doubling of the frequency:
    // 441 Hz gives about 69.04, hence nearest = 69, cents = 4 and the text "A4+4".
    const double key = 69 + 12 * std::log2(hz / 440.0);
    const long nearest = std::lround(key);
    const long cents = std::lround((key - double(nearest)) * 100);
    // The remainder of a negative number is negative in C++, so 12 is added to keep the index
    // within names. 5 Hz lies nearest to key -9: -9 % 12 is -9, which becomes 3, "D#".
    const long pitchClass = ((nearest % 12) + 12) % 12;
    // Taking the pitch class off first makes the division exact, below zero too. Key 60 gives 60 /
    // 12 - 1 = 4, so middle C is C4; key -9 gives -12 / 12 - 1 = -2.
    const long octave = (nearest - pitchClass) / 12 - 1;
    char text[32];
    std::snprintf(text, sizeof text, "%s%ld%+ld", names[pitchClass], octave, cents);
    return text;
}

// A name as one field of a tab-separated line: tabs and line breaks become spaces.
std::string Field(const char* name) {
    // Works on a copy, so the name in the population stays as it is. A tab left in would shift the
    // columns after it, and a line break would split the row.
    std::string field = name;
    for (char& c : field)
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    return field;
}

void PrintReport(const OPopulation& population, const fm::NoteSpec& note, unsigned threads) {
    // Sized before the threads start: each index writes its own element, so the vector is not
    // resized under them and needs no lock. Printing waits until all are done and keeps the order
    // of places whichever thread finished first.
    std::vector<fm::NoteAnalysis> heard(Places);
    breeding::ParallelFor(Places, threads, [&](std::size_t i) {
        // Dead individuals are analysed and listed like the living, so the report has one row for
        // each place; the alive column tells them apart.
        const OChromosome& individual = population.individuals[i];
        heard[i] = fm::AnalyseNote(individual.data.data(), individual.data.size(), note);
    });
    std::printf("place\tname\talive\tloudness_lufs\tband_peak_dbfs\tworth_hearing\tpitch_hz\t"
                "note\n");
    for (std::size_t i = 0; i < Places; ++i) {
        const OChromosome& individual = population.individuals[i];
        const fm::NoteAnalysis& a = heard[i];
        // A dash stands in when the analysis found no pitch, so that every row has the same eight
        // fields, and NoteName is not asked for the logarithm of zero.
        std::string pitch = "-", name = "-";
        if (a.pitchHz > 0) {
            char hz[32];
            std::snprintf(hz, sizeof hz, "%.1f", a.pitchHz);
            pitch = hz;
            name = NoteName(a.pitchHz);
        }
        std::printf("%zu\t%s\t%s\t%.1f\t%.1f\t%s\t%s\t%s\n", i, Field(individual.name).c_str(),
                    individual.IsDead() ? "no" : "yes", a.loudnessLufs, a.bandPeakDbfs,
                    a.WorthHearing() ? "yes" : "no", pitch.c_str(), name.c_str());
    }
}

// The text follows "... that can be read: " in main's message, so each reason is a clause that
// starts with "it" or "its". The default takes in NotPopulationFile, the cause main sets
// beforehand.
const char* WhyRefused(const PopulationReadFault& fault) {
    switch (fault.cause) {
    case PopulationReadFault::Cause::VoiceLength:
        return "its voices are not 208 bytes long";
    case PopulationReadFault::Cause::Truncated:
        return "it ends before its last individual";
    default:
        return "it does not begin as one";
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    bool help = false;
    if (const int code = Parse(argc, argv, &o, &help); code != 0)
        return code;
    // Must come before files.back() below: after --help Parse returns 0 with files empty, and
    // back() on an empty vector is undefined.
    if (help) {
        std::fputs(UsageHead, stdout);
        std::string line = " ";
        for (std::size_t part = 0; part < voice_parts::Count; ++part) {
            const std::string name = voice_parts::PartName(part);
            // The 1 is the space before the name. With 70 characters in the line, a name of 7
            // still fits at 78, while one of 8 would make 79 and starts the next line.
            if (line.size() + 1 + name.size() > 78) {
                std::puts(line.c_str());
                line = " ";
            }
            line += " " + name;
        }
        // The loop prints a line only when the next name does not fit, so the last one is still
        // pending here.
        std::puts(line.c_str());
        std::fputs(UsageTail, stdout);
        return 0;
    }
    const bool evolve = o.command == "evolve";
    const std::string& output = o.files.back();
    std::string why;

    // The population: IN's, or a new one with the defaults of a new population.
    auto population = std::make_unique<OPopulation>();
    if (!evolve) {
        population->options = BreedingOptions{};
    } else {
        const std::string& input = o.files[0];
        std::vector<std::uint8_t> bytes;
        if (!ReadRegularFile(input, MaxInputBytes, &bytes, &why)) {
            Complain("cannot read " + input + ": " + why);
            return ExitInput;
        }
        // An empty file never gets to fmemopen, which may refuse a size of 0. The stream reads
        // straight from bytes, which therefore has to live until the fclose.
        std::FILE* f = bytes.empty() ? nullptr : fmemopen(bytes.data(), bytes.size(), "rb");
        PopulationReadFault fault;
        // Set before the read because Read does not run when there is no stream, and WhyRefused
        // would then have no cause to go by.
        fault.cause = PopulationReadFault::Cause::NotPopulationFile;  // an empty file
        const bool read = f != nullptr && population->Read(f, &fault);
        if (f != nullptr)
            std::fclose(f);
        if (!read) {
            Complain(input + " is not a population file that can be read: " + WhyRefused(fault));
            return ExitInput;
        }
        // A warning only; the run goes on. It comes before the checks on --keep and --from, so
        // that someone who named such a place first learns why it counts as empty.
        for (const DamagedVoice& damaged : fault.damaged)
            Complain("individual " + std::to_string(damaged.individual) + " of " + input +
                     " has a damaged voice (" + DescribeVoiceFault(damaged.voice) +
                     "); it is read as dead");
        for (std::size_t i = 0; i < Places; ++i)
            if ((*o.keep)[i] && population->individuals[i].IsDead()) {
                Complain("--keep: place " + std::to_string(i) + " of " + input +
                         " is empty (dead); there is no voice there to keep");
                return ExitUsage;
            }
        if (o.from && population->individuals[*o.from].IsDead()) {
            Complain("--from " + std::to_string(*o.from) + ": place " + std::to_string(*o.from) +
                     " of " + input + " is empty (dead); there is no voice there to lock");
            return ExitUsage;
        }
    }

    // The options given replace the population's.
    BreedingOptions& options = population->options;
    // From here each option given overrides its counterpart. This has to follow the read, which
    // would otherwise have the last word on the options.
    if (o.audible)
        options.audibleVoices = *o.audible;
    if (o.inTune)
        options.inTune = *o.inTune;
    if (o.amount)
        options.mutationAmount = *o.amount;
    if (o.locks)
        options.locks = *o.locks;
    // Copies the voice out of the population while it is still there: --from may name a place that
    // --keep does not, and that individual is killed further down.
    if (o.from) {
        const OChromosome& source = population->individuals[*o.from];
        options.lockSource = source.data;
        options.lockName = source.name;
    }
    // Looks at the locks as they now stand, from the file or the command line. Without any, the
    // source voice and its name are dropped, also those just taken from --from, so no unused voice
    // is written to OUT. With locks, a source already in IN will do and --from may be left out.
    if (options.locks.none()) {
        options.lockSource.clear();
        options.lockName.clear();
    } else if (options.lockSource.empty()) {
        Complain("--lock needs --from N, the place whose voice the locked parts are taken from");
        return ExitUsage;
    }
    // The three rates sit in the global GeneticsSettings, not in the population's options, and
    // must be in place before breeding::Evolve runs.
    if (o.crossoverRatio)
        GeneticsSettings.CrossoverRatio = *o.crossoverRatio;
    if (o.mutationRate)
        GeneticsSettings.MutationRate = *o.mutationRate;
    if (o.transpositionRate)
        GeneticsSettings.TranspositionRate = *o.transpositionRate;

    // A target that cannot be written is said before the breeding, not after it.
    if (!CheckReplaceable(output, &why)) {
        Complain("cannot write " + output + ": " + why);
        return ExitOutput;
    }

    // Tests whether a seed was given, not its value, so --seed 0 is a seed like any other.
    if (o.seed)
        SeedRandom(*o.seed);
    fm::NoteSpec note;
    note.key = o.key;
    note.velocity = o.velocity;
    // new skips the breeding and writes its places empty. random kills nobody, as its population
    // starts without individuals, while evolve first empties every place that is not kept.
    if (o.command != "new") {
        if (evolve)
            for (std::size_t i = 0; i < Places; ++i)
                if (!(*o.keep)[i] && !population->individuals[i].IsDead())
                    population->individuals[i].Kill();
        const breeding::EvolveReport report = breeding::Evolve(*population, note, o.threads);
        // Not an error: with all 32 places kept the file is still written, with the options given,
        // and the exit code stays 0. The same holds for the warning about unheard voices.
        if (!report.evolved)
            Complain("every individual of " + o.files[0] + " is kept: nothing to evolve");
        if (report.unheard > 0)
            Complain(std::to_string(report.unheard) +
                     " new voice(s) are still not worth hearing at key " +
                     std::to_string(note.key) + " after their repair (their locks may keep them " +
                     "silent)");
    }

    // The whole file is made in memory first, so a Write that fails ends the run before
    // ReplaceFile touches anything on disk.
    std::vector<std::uint8_t> contents;
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* memory = open_memstream(&buffer, &size);
    bool written = memory != nullptr && population->Write(memory);
    if (memory != nullptr) {
        // The fclose stands first so that it runs even when Write failed; the other way round &&
        // would skip it. Only closing or flushing the stream makes buffer and size valid, so the
        // copy has to come after it.
        written = std::fclose(memory) == 0 && written;
        contents.assign(buffer, buffer + size);
        // open_memstream allocates the buffer with malloc and leaves it to the caller, also after
        // the stream is closed.
        std::free(buffer);
    }
    if (!written) {
        Complain("cannot write " + output + ": the population could not be written out");
        return ExitOutput;
    }
    if (!ReplaceFile(output, contents, &why)) {
        Complain("cannot write " + output + ": " + why);
        return ExitOutput;
    }
    // Comes last, so a report on stdout means that OUT has been written. It hears the voices at
    // the same key and velocity as the breeding did.
    if (o.report)
        PrintReport(*population, note, o.threads);
    return 0;
}
