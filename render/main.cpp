// mutara-render: plays a voice on the FM engine and writes what it sounds like to a WAV file.
//
//   mutara-render [options] INPUT OUTPUT.wav
//
// INPUT is a population file (.mtr: one individual with --individual N, or all 32 one after
// the other with a short gap; a damaged voice, one that Mutara would not send, is silence in
// its place, said on stderr) or a voice block (message 4 alone, messages 3 and 4, or all
// four, as the instrument sends them). Exit codes: 0 done, 1 bad command line, 2 input
// unreadable or refused (also --individual N of a damaged voice), 3 output not written.

#include <sndfile.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fm/synth.h"
#include "fm/voice_parameters.h"
#include "genetics/population.h"

namespace {

constexpr int ExitUsage = 1;
constexpr int ExitInput = 2;
constexpr int ExitOutput = 3;
constexpr double GapSeconds = 0.25;  // between individuals when all are rendered

const char* const Usage =
    "Usage: mutara-render [options] INPUT OUTPUT.wav\n"
    "Renders a voice on Mutara's FM engine to a WAV file.\n"
    "\n"
    "INPUT is a population file (.mtr) or a voice block (the instrument's voice dump:\n"
    "message 4 alone, messages 3 and 4, or all four messages).\n"
    "\n"
    "Options:\n"
    "  --individual N   render individual N (0-31) of a population file; without it\n"
    "                   all 32 are rendered one after the other with a short gap\n"
    "                   (a damaged voice, which Mutara never sends, as silence)\n"
    "  --note K         MIDI key 0-127 (default 60)\n"
    "  --velocity V     1-127 (default 100)\n"
    "  --length S       seconds the key is held (default 1)\n"
    "  --release S      seconds after note-off (default 1)\n"
    "  --rate HZ        sample rate 32000-96000 (default 48000)\n"
    "  --float          32-bit float samples (default 16-bit)\n"
    "  --stereo         two channels (default one: the mix of both)\n"
    "  --help           this text\n"
    "\n"
    "Exit codes: 0 done, 1 bad command line, 2 input unreadable or refused, 3 output not "
    "written.\n";

struct Options {
    int individual = -1;
    int note = 60;
    int velocity = 100;
    double length = 1.0;
    double release = 1.0;
    double rate = 48000;
    bool floatSamples = false;
    bool stereo = false;
    std::string input, output;
};

bool ParseNumber(const char* text, double low, double high, double* value) {
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || !(v >= low && v <= high))
        return false;
    *value = v;
    return true;
}

// Returns 0 when the command line is good, else the exit code (with its message printed).
int Parse(int argc, char** argv, Options* o, bool* help) {
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            *help = true;
            return 0;
        }
        if (arg == "--float") {
            o->floatSamples = true;
            continue;
        }
        if (arg == "--stereo") {
            o->stereo = true;
            continue;
        }
        struct Numeric {
            const char* name;
            double low, high;
            bool integer;
        };
        static const Numeric numerics[] = {
            {"--individual", 0, 31, true}, {"--note", 0, 127, true},
            {"--velocity", 1, 127, true},  {"--length", 0, 600, false},
            {"--release", 0, 600, false},  {"--rate", 32000, 96000, false},
        };
        const Numeric* numeric = nullptr;
        for (const Numeric& n : numerics)
            if (arg == n.name)
                numeric = &n;
        if (numeric != nullptr) {
            double v = 0;
            if (i + 1 >= argc || !ParseNumber(argv[i + 1], numeric->low, numeric->high, &v) ||
                (numeric->integer && v != std::floor(v))) {
                std::fprintf(stderr, "mutara-render: %s needs a %s from %g to %g\n", numeric->name,
                             numeric->integer ? "whole number" : "number", numeric->low,
                             numeric->high);
                return ExitUsage;
            }
            ++i;
            if (arg == "--individual")
                o->individual = int(v);
            else if (arg == "--note")
                o->note = int(v);
            else if (arg == "--velocity")
                o->velocity = int(v);
            else if (arg == "--length")
                o->length = v;
            else if (arg == "--release")
                o->release = v;
            else
                o->rate = v;
            continue;
        }
        if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "mutara-render: unknown option %s (see --help)\n", arg.c_str());
            return ExitUsage;
        }
        files.push_back(arg);
    }
    if (files.size() != 2) {
        std::fprintf(stderr, "mutara-render: needs an input and an output file (see --help)\n");
        return ExitUsage;
    }
    o->input = files[0];
    o->output = files[1];
    return 0;
}

bool ReadFile(const std::string& path, std::vector<std::uint8_t>* bytes) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    std::uint8_t buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes->insert(bytes->end(), buffer, buffer + n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    bool help = false;
    if (const int code = Parse(argc, argv, &o, &help); code != 0)
        return code;
    if (help) {
        std::fputs(Usage, stdout);
        return 0;
    }

    // The voices to play.
    std::vector<std::vector<std::uint8_t>> voices;
    std::vector<std::uint8_t> bytes;
    if (!ReadFile(o.input, &bytes)) {
        std::fprintf(stderr, "mutara-render: cannot read %s: %s\n", o.input.c_str(),
                     std::strerror(errno));
        return ExitInput;
    }
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "MTR", 3) == 0) {
        std::FILE* f = std::fopen(o.input.c_str(), "rb");
        auto population = std::make_unique<OPopulation>();
        PopulationReadFault fault;
        const bool ok = f != nullptr && population->Read(f, &fault);
        if (f != nullptr)
            std::fclose(f);
        if (!ok) {
            std::fprintf(stderr, "mutara-render: %s is not a population file that can be read\n",
                         o.input.c_str());
            return ExitInput;
        }
        // A damaged voice is not played, as Mutara never sends one: silence in its place.
        std::vector<const DamagedVoice*> damaged(OPopulation::Size, nullptr);
        for (const DamagedVoice& voice : fault.damaged)
            damaged[voice.individual] = &voice;
        for (std::size_t i = 0; i < OPopulation::Size; ++i) {
            if (o.individual >= 0 && std::size_t(o.individual) != i)
                continue;
            if (damaged[i] != nullptr) {
                std::fprintf(stderr,
                             "mutara-render: individual %zu of %s has a damaged voice: %s%s\n", i,
                             o.input.c_str(), DescribeVoiceFault(damaged[i]->voice).c_str(),
                             o.individual >= 0 ? "" : "; silence in its place");
                if (o.individual >= 0)
                    return ExitInput;
                voices.emplace_back();  // silence
                continue;
            }
            voices.push_back(population->individuals[i].data);
        }
    } else {
        if (o.individual >= 0) {
            std::fprintf(stderr, "mutara-render: --individual needs a population file\n");
            return ExitUsage;
        }
        if ((fm::DecodeVoice(bytes.data(), bytes.size()).messages & 0b1000u) == 0) {
            std::fprintf(stderr,
                         "mutara-render: %s holds neither a population nor a voice (no voice "
                         "message at its start)\n",
                         o.input.c_str());
            return ExitInput;
        }
        voices.push_back(bytes);
    }

    SF_INFO info{};
    info.samplerate = int(std::lround(o.rate));
    info.channels = o.stereo ? 2 : 1;
    info.format = SF_FORMAT_WAV | (o.floatSamples ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_16);
    SNDFILE* out = sf_open(o.output.c_str(), SFM_WRITE, &info);
    if (out == nullptr) {
        std::fprintf(stderr, "mutara-render: cannot write %s: %s\n", o.output.c_str(),
                     sf_strerror(nullptr));
        return ExitOutput;
    }
    sf_command(out, SFC_SET_CLIPPING, nullptr, SF_TRUE);

    auto synth = std::make_unique<fm::Synth>(o.rate);
    const std::size_t held = std::size_t(std::lround(o.length * info.samplerate));
    const std::size_t released = std::size_t(std::lround(o.release * info.samplerate));
    const std::size_t gap = std::size_t(std::lround(GapSeconds * info.samplerate));
    constexpr std::size_t Chunk = 1024;
    std::vector<float> left(Chunk), right(Chunk), frames(2 * Chunk);
    bool written = true;
    const auto write = [&](std::size_t count, bool silence) {
        for (std::size_t done = 0; done < count && written;) {
            const std::size_t n = std::min(Chunk, count - done);
            if (silence) {
                std::fill(left.begin(), left.end(), 0.0f);
                right = left;
            } else {
                synth->Render(left.data(), right.data(), n);
            }
            // Mono is the mix of both channels: they differ when the voice's chorus is on.
            for (std::size_t i = 0; i < n; ++i) {
                if (info.channels == 2) {
                    frames[2 * i] = left[i];
                    frames[2 * i + 1] = right[i];
                } else {
                    frames[i] = 0.5f * (left[i] + right[i]);
                }
            }
            written = sf_writef_float(out, frames.data(), sf_count_t(n)) == sf_count_t(n);
            done += n;
        }
    };
    for (std::size_t v = 0; v < voices.size(); ++v) {
        if (v != 0)
            write(gap, true);
        if (voices[v].empty()) {
            write(held + released, true);  // a damaged voice's place
            continue;
        }
        synth->Reset();
        synth->LoadVoice(voices[v].data(), voices[v].size());
        synth->NoteOn(o.note, o.velocity);
        write(held, false);
        synth->NoteOff(o.note);
        write(released, false);
    }
    if (sf_close(out) != 0 || !written) {
        std::fprintf(stderr, "mutara-render: cannot write %s\n", o.output.c_str());
        return ExitOutput;
    }
    return 0;
}
