// mutara-render: plays a voice on the FM engine and writes what it sounds like to a WAV file.
//
//   mutara-render [options] INPUT OUTPUT.wav
//
// INPUT is a population file (.mtr) or a system-exclusive file (.syx: a voice as the
// instrument sends it, several voices or a 32-voice bank, read as Import reads them, bad
// checksums accepted). One voice is rendered with --individual N, else all one after the
// other with a short gap; a damaged voice of a population, one that Mutara would not send, is
// silence in its place, said on stderr. Both files are regular files: a named pipe, a device
// or an input over 16 MiB is refused at once (render/regular_file.h). Exit codes: 0 done, 1 bad
// command line, 2 input unreadable or refused (also --individual N of a damaged voice), 3
// output not written.

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <unistd.h>
#include <vector>

#include "fm/synth.h"
#include "genetics/population.h"
#include "render/regular_file.h"
#include "sysex/syx_file.h"

namespace {

constexpr int ExitUsage = 1;
constexpr int ExitInput = 2;
constexpr int ExitOutput = 3;
constexpr double GapSeconds = 0.25;            // between individuals when all are rendered
constexpr float SilenceLevel = 3.1622777e-5f;  // -90 dBFS: below it a release has died away
constexpr double FadeSeconds = 0.005;          // a voice still sounding at --max-release fades out

const char* const Usage =
    "Usage: mutara-render [options] INPUT OUTPUT.wav\n"
    "Renders a voice on Mutara's FM engine to a WAV file.\n"
    "\n"
    "INPUT is a population file (.mtr) or a system-exclusive file (.syx): a voice as\n"
    "the instrument sends it (message 4 alone, messages 3 and 4, or all four), several\n"
    "voices, or a 32-voice bank. INPUT and OUTPUT.wav are regular files: a named\n"
    "pipe or a device is refused, and so is an INPUT larger than 16 MiB.\n"
    "\n"
    "Options:\n"
    "  --individual N   render individual N (0-31) of a population file or voice N of\n"
    "                   a .syx file; without it all are rendered one after the other\n"
    "                   with a short gap (a damaged voice, which Mutara never sends, as\n"
    "                   silence)\n"
    "  --note K         MIDI key 0-127 (default 60)\n"
    "  --velocity V     1-127 (default 100)\n"
    "  --length S       seconds the key is held (default 1)\n"
    "  --release S      seconds after note-off at least (default 1); the release goes\n"
    "                   on until the voice has died away (below -90 dBFS)\n"
    "  --max-release S  seconds after note-off at most (default 10); a voice still\n"
    "                   sounding then fades out in 5 ms, and a line on stderr says so\n"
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
    double maxRelease = 10.0;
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
            {"--individual", 0, 31, true},   {"--note", 0, 127, true},
            {"--velocity", 1, 127, true},    {"--length", 0, 600, false},
            {"--release", 0, 600, false},    {"--max-release", 0, 600, false},
            {"--rate", 32000, 96000, false},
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
            else if (arg == "--max-release")
                o->maxRelease = v;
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
    std::string why;
    if (!ReadRegularFile(o.input, MaxInputBytes, &bytes, &why)) {
        std::fprintf(stderr, "mutara-render: cannot read %s: %s\n", o.input.c_str(), why.c_str());
        return ExitInput;
    }
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "MTR", 3) == 0) {
        std::FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");  // the file as it was read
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
        // As Import reads a .syx file; a voice with a bad checksum is rendered all the same.
        SyxReadOptions options;
        options.acceptBadChecksums = true;
        SyxContents contents;
        if (!ReadSyx(bytes.data(), bytes.size(), options, contents, why)) {
            std::fprintf(stderr, "mutara-render: %s holds neither a population nor a voice (%s)\n",
                         o.input.c_str(), why.c_str());
            return ExitInput;
        }
        if (o.individual >= 0 && std::size_t(o.individual) >= contents.voices.size()) {
            std::fprintf(stderr, "mutara-render: --individual %d: %s holds %zu voice(s)\n",
                         o.individual, o.input.c_str(), contents.voices.size());
            return ExitUsage;
        }
        for (std::size_t i = 0; i < contents.voices.size(); ++i)
            if (o.individual < 0 || std::size_t(o.individual) == i)
                voices.push_back(std::move(contents.voices[i]));
    }

    SF_INFO info{};
    info.samplerate = int(std::lround(o.rate));
    info.channels = o.stereo ? 2 : 1;
    info.format = SF_FORMAT_WAV | (o.floatSamples ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_16);
    // A regular file only: a named pipe or a device would wait for a reader, or take no end.
    bool created = false;
    const int fd = OpenOutputFile(o.output, &created, &why);
    if (fd < 0) {
        std::fprintf(stderr, "mutara-render: cannot write %s: %s\n", o.output.c_str(), why.c_str());
        return ExitOutput;
    }
    SNDFILE* out = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);  // closed below
    if (out == nullptr) {
        std::fprintf(stderr, "mutara-render: cannot write %s: %s\n", o.output.c_str(),
                     sf_strerror(nullptr));
        ::close(fd);
        if (created)
            ::unlink(o.output.c_str());
        return ExitOutput;
    }
    sf_command(out, SFC_SET_CLIPPING, nullptr, SF_TRUE);

    auto synth = std::make_unique<fm::Synth>(o.rate);
    const auto frames = [&](double seconds) {
        return std::size_t(std::lround(seconds * info.samplerate));
    };
    const std::size_t held = frames(o.length);
    const std::size_t released = frames(o.release);
    const std::size_t fade = std::max<std::size_t>(1, frames(FadeSeconds));
    const std::size_t longest = std::max({released, frames(o.maxRelease), fade});  // room to fade
    const std::size_t gap = frames(GapSeconds);
    constexpr std::size_t Chunk = 1024;
    constexpr std::size_t NoEnd = SIZE_MAX;
    std::vector<float> left(Chunk), right(Chunk), mixed(2 * Chunk);
    bool written = true;
    // Renders `count` frames (at most Chunk) of the synth, or silence, and writes them. The
    // last `fade` frames before a fixed end `toEnd` frames away fade out, so that a voice
    // still sounding there ends without a step. Returns the peak of both channels before the
    // fade.
    const auto write = [&](std::size_t count, bool silence, std::size_t toEnd) {
        if (silence) {
            std::fill(left.begin(), left.end(), 0.0f);
            right = left;
        } else {
            synth->Render(left.data(), right.data(), count);
        }
        float peak = 0;
        for (std::size_t i = 0; i < count; ++i) {
            peak = std::max({peak, std::abs(left[i]), std::abs(right[i])});  // the voice's own
            if (toEnd != NoEnd && toEnd - i <= fade) {
                const float gain =
                    float(0.5 - 0.5 * std::cos(std::numbers::pi * double(toEnd - i) / fade));
                left[i] *= gain;
                right[i] *= gain;
            }
            // Mono is the mix of both channels: they differ when the voice's chorus is on.
            if (info.channels == 2) {
                mixed[2 * i] = left[i];
                mixed[2 * i + 1] = right[i];
            } else {
                mixed[i] = 0.5f * (left[i] + right[i]);
            }
        }
        written =
            written && sf_writef_float(out, mixed.data(), sf_count_t(count)) == sf_count_t(count);
        return peak;
    };
    const auto writeFor = [&](std::size_t count, bool silence) {
        float peak = 0;
        for (std::size_t done = 0; done < count && written; done += Chunk)
            peak = write(std::min(Chunk, count - done), silence, NoEnd);
        return peak;  // of the last chunk
    };
    for (std::size_t v = 0; v < voices.size() && written; ++v) {
        if (v != 0)
            writeFor(gap, true);
        if (voices[v].empty()) {
            writeFor(held + released, true);  // a damaged voice's place
            continue;
        }
        synth->ResetToFresh();  // as a new engine: no glide from the note before, the LFO anew
        synth->LoadVoice(voices[v].data(), voices[v].size());
        synth->NoteOn(o.note, o.velocity);
        float peak = held > 0 ? writeFor(held, false) : 1.0f;  // unheard yet: sounding
        synth->NoteOff(o.note);
        // The release asked for, then on until the voice has died away, at most to the
        // longest release, where a voice still sounding fades out.
        std::size_t done = 0;
        while (written && done < longest && !(done >= released && peak < SilenceLevel)) {
            const std::size_t n = std::min(Chunk, (done < released ? released : longest) - done);
            peak = write(n, false, longest - done);
            done += n;
        }
        if (written && peak >= SilenceLevel)
            std::fprintf(stderr,
                         "mutara-render: voice %zu still sounds %g s after its note-off; faded "
                         "out (--max-release)\n",
                         o.individual >= 0 ? std::size_t(o.individual) : v,
                         double(done) / info.samplerate);
    }
    const bool closed = sf_close(out) == 0;
    if (::close(fd) != 0 || !closed || !written) {
        std::fprintf(stderr, "mutara-render: cannot write %s\n", o.output.c_str());
        return ExitOutput;
    }
    return 0;
}
