// mutara-match: searches voices that sound like a recording and writes the best of them, each
// unlike the others, as a population to breed on from.
//
//   mutara-match [options] TARGET OUT.mtr
//
// TARGET is a WAV, FLAC or Ogg file (any rate, any channel count: match/sound_file.h). Its note
// is found in it unless --note gives it. The search runs for --seconds on every core; a
// progress bar with the best distance goes to stderr, and Ctrl+C ends the search early and
// writes what it found so far. Exit codes: 0 done, 1 bad command line, 2 target or locks file
// unreadable or refused (missing, not a sound file, silent, no note found), 3 output not
// written.

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "breed/files.h"
#include "breeding/sound_search.h"
#include "fm/pitch_detector.h"
#include "genetics/population.h"
#include "match/sound_file.h"
#include "render/command_line.h"
#include "render/regular_file.h"

namespace {

constexpr int ExitUsage = 1;
constexpr int ExitInput = 2;
constexpr int ExitOutput = 3;
// Measured after the silence has been trimmed off, in seconds of sound.
constexpr double MinTargetSeconds = 0.1;
constexpr double LeastClarity = 0.5;  // a found pitch needs this many windows agreeing

const char* const Usage =
    "Usage: mutara-match [options] TARGET OUT.mtr\n"
    "Searches Mutara's FM voices for those that sound like the recording TARGET (WAV,\n"
    "FLAC or Ogg, any sample rate and channel count) and writes the 32 best that differ\n"
    "from each other to the population file OUT.mtr, best first, each named after\n"
    "TARGET with its rank.\n"
    "\n"
    "Options:\n"
    "  --note N          the note TARGET plays: a MIDI key 0-127 or a name such as A2,\n"
    "                    C#3 or Eb1 (C3 = 60, as the instrument names its keys);\n"
    "                    without it the note is found in TARGET\n"
    "  --velocity V      the velocity 1-127 the voices play it at (default 100)\n"
    "  --seconds S       how long the search runs, 1-3600 (default 60)\n"
    "  --threads N       threads that render and score voices (default: one per core)\n"
    "  --seed N          seed of the search (default 1); the same seed and the same\n"
    "                    number of voices tried give the same population\n"
    "  --locks FILE.mtr  keep the parts that FILE.mtr's population locks, from its lock\n"
    "                    voice, in every voice searched (and the written population\n"
    "                    keeps those locks)\n"
    "  --help            this text\n"
    "\n"
    "A progress bar with the best distance so far (dB; 0 is the same sound) goes to\n"
    "stderr. Ctrl+C ends the search early and writes the best voices found so far.\n"
    "\n"
    "Exit codes: 0 done, 1 bad command line, 2 TARGET or the locks file unreadable or\n"
    "refused (missing, not a sound file, silent, too short, no note found), 3 output\n"
    "not written.\n";

// The command line's values with their defaults. An empty note means the pitch is to be detected,
// an empty locks that no part is kept, and threads stays 0 when --threads is not given, a value
// the option itself refuses.
struct Options {
    std::string target, output;
    std::optional<int> note;
    int velocity = 100;
    double seconds = 60;
    unsigned threads = 0;
    std::uint32_t seed = 1;
    std::optional<std::string> locks;
};

void Complain(const std::string& message) {
    std::fprintf(stderr, "mutara-match: %s\n", message.c_str());
}

// A MIDI key, or a note name: a letter A-G, then # or b, then an octave -2-8 (C3 = 60, as the
// instrument and the program name keys).
std::optional<int> ParseNote(const std::string& text) {
    // A plain number is tried first, so "60" is a key and only other text is read as a name.
    long key = 0;
    if (ParseInteger(text, 0, 127, &key))
        return int(key);
    if (text.empty())
        return std::nullopt;
    // Semitones above C, indexed by letter. Octaves begin at C, so A and B are the highest notes
    // of theirs, not the lowest: A2 is 12 * 4 + 9 = 57.
    static const int Semitone[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    // The cast is needed because toupper is undefined for negative values, which a plain char can
    // hold for non-ASCII text.
    const char letter = char(std::toupper(static_cast<unsigned char>(text[0])));
    if (letter < 'A' || letter > 'G')
        return std::nullopt;
    int semitone = Semitone[letter - 'A'];
    std::size_t at = 1;
    // Only a lower-case b after the letter is a flat. The letter itself may be lower case, so
    // "bb3" is B flat: 60 + 11 - 1 = 70.
    if (at < text.size() && (text[at] == '#' || text[at] == 'b')) {
        semitone += text[at] == '#' ? 1 : -1;
        ++at;
    }
    long octave = 0;
    if (!ParseInteger(text.substr(at), -2, 8, &octave))
        return std::nullopt;
    // Octave -2 begins at key 0, hence the + 2: C#3 is 12 * 5 + 1 = 61. The check comes after the
    // sum because an accidental can cross an octave or leave the range: Cb3 is 59, the same key as
    // B2, while G8 is 127 and G#8 is refused.
    const int result = int(12 * (octave + 2)) + semitone;
    if (result < 0 || result > 127)
        return std::nullopt;
    return result;
}

// The reverse of ParseNote for keys 0-127: 60 gives C3 and 0 gives C-2. Black keys are always
// named as sharps, so a note given as Eb1 (key 39) is reported as D#1.
std::string NoteName(int key) {
    static const char* const Names[] = {"C",  "C#", "D",  "D#", "E",  "F",
                                        "F#", "G",  "G#", "A",  "A#", "B"};
    return Names[key % 12] + std::to_string(key / 12 - 2);
}

// Returns 0 when the command line is good, else the exit code (with its message printed).
int Parse(int argc, char** argv, Options* o, bool* help) {
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Returns at once, so --help works without the two files, and nothing after it is checked.
        if (arg == "--help" || arg == "-h") {
            *help = true;
            return 0;
        }
        // A lone "-" counts as a file name. Any longer argument that begins with a dash is an
        // option, so a file of that kind has to be given with a path, as in "./-take.wav".
        if (arg.size() > 1 && arg[0] == '-') {
            // Every option left at this point takes a value, so the missing-value test is done
            // once for all. A new option has to be added to this list and get a branch below, or
            // it falls through to the last one.
            const bool valued = arg == "--note" || arg == "--velocity" || arg == "--seconds" ||
                                arg == "--threads" || arg == "--seed" || arg == "--locks";
            if (!valued) {
                Complain("unknown option " + arg + " (see --help)");
                return ExitUsage;
            }
            if (i + 1 >= argc) {
                Complain(arg + " needs a value");
                return ExitUsage;
            }
            const std::string value = argv[++i];
            long n = 0;
            if (arg == "--note") {
                o->note = ParseNote(value);
                if (!o->note) {
                    Complain("--note: '" + value +
                             "' is neither a MIDI key 0-127 nor a note name such as A3");
                    return ExitUsage;
                }
            } else if (arg == "--velocity") {
                if (!ParseInteger(value, 1, 127, &n)) {
                    Complain("--velocity: '" + value + "' is not a velocity 1-127");
                    return ExitUsage;
                }
                o->velocity = int(n);
            } else if (arg == "--seconds") {
                char* end = nullptr;
                const double s = std::strtod(value.c_str(), &end);
                // Written as a negated range so that NaN, which strtod accepts as "nan", is
                // refused too: every comparison with it is false.
                if (value.empty() || *end != '\0' || !(s >= 1 && s <= 3600)) {
                    Complain("--seconds: '" + value + "' is not a number of seconds 1-3600");
                    return ExitUsage;
                }
                o->seconds = s;
            } else if (arg == "--threads") {
                if (!ParseInteger(value, 1, 1024, &n)) {
                    Complain("--threads: '" + value + "' is not a number of threads 1-1024");
                    return ExitUsage;
                }
                o->threads = unsigned(n);
            } else if (arg == "--seed") {
                if (!ParseInteger(value, 0, 4294967295L, &n)) {
                    Complain("--seed: '" + value + "' is not a seed 0-4294967295");
                    return ExitUsage;
                }
                o->seed = std::uint32_t(n);
            } else {
                // Only --locks can reach this branch, because the list above has refused all other
                // names.
                o->locks = value;
            }
            continue;
        }
        files.push_back(arg);
    }
    // Files are collected wherever they stand among the options; the first is TARGET and the
    // second OUT.mtr.
    if (files.size() != 2) {
        Complain(files.size() < 2 ? "needs TARGET and OUT.mtr (see --help)"
                                  : "too many files: needs TARGET and OUT.mtr (see --help)");
        return ExitUsage;
    }
    o->target = files[0];
    o->output = files[1];
    return 0;
}

// Gives the end of a sentence that main begins with the file's name. The default covers a file
// that is no population at all, including the empty file for which main sets the cause itself.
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

// The type the language guarantees a signal handler may write; volatile makes the search loop read
// it afresh in each turn.
volatile std::sig_atomic_t interrupted = 0;

void OnInterrupt(int) {
    interrupted = 1;
    std::signal(SIGINT, SIG_DFL);  // a second Ctrl+C ends the program at once
}

// "[#######.............]  12/60 s  best 5.31 dB  2410 voices/s", rewritten in place.
void DrawProgress(const breeding::SearchProgress& p, double seconds, bool terminal) {
    constexpr int Width = 24;
    // Rounds down: 12 of 60 seconds is 24 * 0.2 = 4.8, so 4 marks and 20 dots. The clamp matters
    // when the search runs past its time, since a negative count of dots would become a huge
    // string length.
    const int filled = std::clamp(int(Width * p.elapsedSeconds / seconds), 0, Width);
    char best[32] = "-";
    // A negative distance means that there is no best voice to show yet, and the "-" stays.
    if (p.bestDistance >= 0)
        std::snprintf(best, sizeof best, "%.2f dB", p.bestDistance);
    // On a terminal the carriage return goes back over the old bar and the closing escape sequence
    // clears what a longer old line left behind. In a log each call writes a line of its own.
    std::fprintf(stderr, "%s[%s%s] %3.0f/%.0f s  best %s  %.0f voices/s%s", terminal ? "\r" : "",
                 std::string(std::size_t(filled), '#').c_str(),
                 std::string(std::size_t(Width - filled), '.').c_str(), p.elapsedSeconds, seconds,
                 best, p.candidatesPerSecond, terminal ? "\x1b[K" : "\n");
    std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    bool help = false;
    // Everything that can be refused is checked before the search begins: command line, locks,
    // target, note, then output. Each failure returns its own exit code.
    if (const int code = Parse(argc, argv, &o, &help); code != 0)
        return code;
    if (help) {
        std::fputs(Usage, stdout);
        return 0;
    }
    std::string why;

    // The locks: the population of FILE.mtr locks which parts, of which voice.
    breeding::SearchSettings settings;
    if (o.locks) {
        std::vector<std::uint8_t> bytes;
        if (!ReadRegularFile(*o.locks, MaxInputBytes, &bytes, &why)) {
            Complain("cannot read " + *o.locks + ": " + why);
            return ExitInput;
        }
        auto population = std::make_unique<OPopulation>();
        // Population files are read through a FILE*, so the bytes already in memory are wrapped as
        // one. An empty file is not opened at all; f stays null, Read is skipped, and the cause
        // set below explains the refusal.
        std::FILE* f = bytes.empty() ? nullptr : fmemopen(bytes.data(), bytes.size(), "rb");
        PopulationReadFault fault;
        fault.cause = PopulationReadFault::Cause::NotPopulationFile;  // an empty file
        const bool read = f != nullptr && population->Read(f, &fault);
        if (f != nullptr)
            std::fclose(f);
        if (!read) {
            Complain(*o.locks + " is not a population file that can be read: " + WhyRefused(fault));
            return ExitInput;
        }
        const BreedingOptions& options = population->options;
        // Locks need both halves: at least one locked part, and a source voice long enough to take
        // that part from.
        if (options.locks.none() || options.lockSource.size() < VoiceLength()) {
            Complain(*o.locks + " locks no part of the voice: lock parts in Mutara's Locks "
                                "dialog or with mutara-breed --lock first");
            return ExitInput;
        }
        // Copied into the settings because the population is destroyed at the end of this block.
        settings.locks = options.locks;
        settings.lockSource = options.lockSource;
        settings.lockName = options.lockName;
    }

    // The target, mono at the engine's rate.
    match::SoundFile target = match::ReadSoundFile(o.target);
    if (!target.Ok()) {
        Complain(target.error);
        return ExitInput;
    }
    // Trimmed before the length is checked, so a long file with only a click of sound in it is
    // refused as too short.
    target.samples = match::TrimSilence(target.samples);
    if (double(target.samples.size()) < MinTargetSeconds * match::EngineRate) {
        Complain(o.target + ": is too short (less than 0.1 s of sound)");
        return ExitInput;
    }
    int key = 0;
    // A given note skips pitch detection, which is the way in for recordings whose pitch is
    // unclear.
    if (o.note) {
        key = *o.note;
        std::fprintf(stderr, "mutara-match: the voices play %s (key %d)\n", NoteName(key).c_str(),
                     key);
    } else {
        const fm::PitchEstimate pitch = fm::DetectPitch(target.samples, match::EngineRate);
        // The key must also lie in 0-127, since it becomes a MIDI key and NoteName would index its
        // table wrongly for a negative one.
        if (pitch.hz <= 0 || pitch.clarity < LeastClarity || pitch.NearestKey() < 0 ||
            pitch.NearestKey() > 127) {
            Complain(o.target + ": no steady pitch found; give its note with --note");
            return ExitInput;
        }
        key = pitch.NearestKey();
        std::fprintf(stderr, "mutara-match: %s plays %s (key %d, %.1f Hz)\n", o.target.c_str(),
                     NoteName(key).c_str(), key, pitch.hz);
    }

    // A target that cannot be written is said before the search, not after it.
    if (!CheckReplaceable(o.output, &why)) {
        Complain("cannot write " + o.output + ": " + why);
        return ExitOutput;
    }
    // A new file: its folder must be there and take it, which a minute of search should not
    // find out only at its end.
    std::error_code error;
    if (!std::filesystem::exists(o.output, error)) {
        // Made absolute first because a bare name such as "out.mtr" has an empty parent path; this
        // way the folder is the current directory. The error_code overloads keep a failing lookup
        // from throwing.
        const std::filesystem::path folder =
            std::filesystem::absolute(o.output, error).parent_path();
        if (!std::filesystem::is_directory(folder, error)) {
            Complain("cannot write " + o.output + ": there is no folder " + folder.string());
            return ExitOutput;
        }
        if (::access(folder.c_str(), W_OK) != 0) {
            Complain("cannot write " + o.output + ": its folder " + folder.string() +
                     " is read-only");
            return ExitOutput;
        }
    }

    settings.key = key;
    settings.velocity = o.velocity;
    settings.seconds = o.seconds;
    settings.threads = o.threads;
    settings.seed = o.seed;
    breeding::SoundSearch search(target.samples, settings);
    // Installed only now, so Ctrl+C during the checks above simply ends the program, with nothing
    // found yet to lose.
    std::signal(SIGINT, OnInterrupt);
    const bool terminal = isatty(STDERR_FILENO) != 0;
    search.Start();
    // A terminal sees the bar at once; a log its first line after a few seconds.
    auto lastDrawn = std::chrono::steady_clock::now() -
                     (terminal ? std::chrono::hours(1) : std::chrono::hours(0));
    while (!search.Finished()) {
        // Stopping is a request: the loop goes on until the search reports that it has finished,
        // and Stop is called again in each turn until then.
        if (interrupted)
            search.Stop();
        const auto now = std::chrono::steady_clock::now();
        // Twice a second on a terminal; every five seconds into a log.
        if (now - lastDrawn >= std::chrono::milliseconds(terminal ? 500 : 5000)) {
            DrawProgress(search.Progress(), o.seconds, terminal);
            lastDrawn = now;
        }
        // Bounds how late Ctrl+C or the end of the search is noticed, to about 50 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    search.Wait();
    // From here on Ctrl+C has its default effect again, even if none was pressed during the
    // search.
    std::signal(SIGINT, SIG_DFL);
    const breeding::SearchProgress progress = search.Progress();
    // Drawn once more whatever the interval, so the last bar shows the final figures. On a
    // terminal it has no line break of its own, and the one added below keeps later messages off
    // it.
    DrawProgress(progress, o.seconds, terminal);
    if (terminal)
        std::fputc('\n', stderr);
    if (interrupted)
        Complain("stopped: writing the best voices found so far");

    const std::vector<breeding::FoundVoice> found = search.Results();
    // The summary at the end reads found.front(), so an empty result must not get past this point.
    if (found.empty()) {
        Complain("no voice was scored before the search stopped: nothing written");
        return ExitOutput;
    }
    auto population = std::make_unique<OPopulation>();
    population->options = BreedingOptions{};
    // The file name without folder and last extension: "takes/bell.wav" gives "bell".
    const std::string name = std::filesystem::path(o.target).stem().string();
    breeding::FillPopulation(found, name, settings, population.get());

    std::vector<std::uint8_t> contents;
    char* buffer = nullptr;
    std::size_t size = 0;
    // The population is written to memory first, so the output file is touched only once its whole
    // contents exist.
    std::FILE* memory = open_memstream(&buffer, &size);
    bool written = memory != nullptr && population->Write(memory);
    if (memory != nullptr) {
        // buffer and size are only dependable after a flush or close, so the stream is closed
        // before they are copied. fclose stands first in the condition so that it runs even when
        // Write has failed. The buffer belongs to the caller and is freed here.
        written = std::fclose(memory) == 0 && written;
        contents.assign(buffer, buffer + size);
        std::free(buffer);
    }
    // A failed write never reaches ReplaceFile. In that case why says nothing about the failure,
    // so the message below picks its text by written.
    if (!written || !ReplaceFile(o.output, contents, &why)) {
        Complain("cannot write " + o.output + ": " +
                 (written ? why : "the population could not be written out"));
        return ExitOutput;
    }
    std::fprintf(stderr,
                 "mutara-match: %zu voices written to %s, best %.2f dB, %llu voices tried\n",
                 found.size(), o.output.c_str(), found.front().distance,
                 static_cast<unsigned long long>(progress.candidates));
    return 0;
}
