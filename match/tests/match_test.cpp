// mutara-match as a user runs it: targets of every rate and channel count, made by our engine
// and recorded from a sound font, give a population of the best voices named after the target;
// its locks hold; Ctrl+C writes what was found; and each error has its exit code and message.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fm/voice_analysis.h"
#include "genetics/initial_voice.h"
#include "genetics/population.h"
#include "match/tests/gm_sound.h"
#include "testing/tool_run.h"

// posix_spawn takes the child's environment explicitly; passing this one lets the tool inherit the
// test's own.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// The engine's own voice as a target: op2 modulating op1 a little, at key 57 (A2).
std::vector<std::uint8_t> TargetVoice() {
    std::vector<std::uint8_t> voice = InitialVoiceBlock();
    voice[113 + 13 * 1 + 10] = 70;  // op2's output level
    // The checksums cover the voice's bytes, so they are renewed after the edit above, not before
    // it.
    FixVoiceChecksums(voice.data());
    return voice;
}

// Gives each test a folder of its own and a freshly rendered note, and runs the tool with its two
// output streams captured. Tests write their inputs with Write, run the tool, then read the result
// back with ReadPopulation and check it with ExpectRankedVoices.
class MatchTool : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name is part of the path, so tests of this fixture running at the same time
        // do not overwrite each other's out.mtr.
        dir = fs::temp_directory_path() /
              ("mutara-match-test-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::create_directories(dir);
        const std::vector<std::uint8_t> voice = TargetVoice();
        note = fm::RenderNote(voice.data(), voice.size(), {57, 100, 0.8, 0.4});
    }
    // Runs after a failed ASSERT as well, so a broken test leaves no folder behind for the next
    // run to find.
    void TearDown() override { fs::remove_all(dir); }

    // Returns the tool's exit code and leaves its stderr in errors and its stdout in output. The
    // arguments are one string, in which the tests put paths in single quotes.
    int Run(const std::string& arguments) {
        return tool_run::Run(MUTARA_MATCH, arguments, dir, &errors, &output);
    }
    std::string P(const std::string& name) const { return (dir / name).string(); }

    // Writes `mono` to every one of `channels` channels at `rate` (resampled by linear
    // interpolation: a target need not be clean), in `format`.
    std::string Write(const std::string& name, const std::vector<float>& mono, int rate,
                      int channels, int format) {
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = channels;
        info.format = format;
        SNDFILE* f = sf_open(P(name).c_str(), SFM_WRITE, &info);
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and this method
        // returns a string; hence the separate null check below.
        EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
        if (f == nullptr)
            return P(name);
        // The length in seconds stays the same: 48000 input samples become 8000 frames at 8000 Hz
        // and 96000 frames at 96000 Hz. The input is taken to be at 48 kHz.
        const std::size_t frames = std::size_t(double(mono.size()) * rate / 48000.0);
        std::vector<float> interleaved(frames * std::size_t(channels));
        for (std::size_t i = 0; i < frames; ++i) {
            const double t = double(i) * 48000.0 / rate;
            // Keeps k + 1 inside the input, which must hold at least two samples or the unsigned
            // size() - 2 wraps. Past the last sample the final segment is extended: with 4 samples
            // written at 96000 Hz, frame 7 has t = 3.5 and k = 2, a fraction of 1.5.
            const std::size_t k = std::min(std::size_t(t), mono.size() - 2);
            const float v = float(mono[k] + (t - double(k)) * (mono[k + 1] - mono[k]));
            for (int c = 0; c < channels; ++c)
                interleaved[i * std::size_t(channels) + std::size_t(c)] = v;
        }
        sf_writef_float(f, interleaved.data(), sf_count_t(frames));
        sf_close(f);
        return P(name);
    }

    // Gives null both when the file cannot be opened and when its contents are refused, so callers
    // need one check before they use the population.
    static std::unique_ptr<OPopulation> ReadPopulation(const std::string& path) {
        auto population = std::make_unique<OPopulation>();
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (f == nullptr)
            return nullptr;
        const bool read = population->Read(f);
        std::fclose(f);
        return read ? std::move(population) : nullptr;
    }

    // The population's living voices are the best first, each named after `stem` with its
    // rank, and alive; the places after them are dead.
    static void ExpectRankedVoices(const OPopulation& population, const std::string& stem) {
        std::size_t living = 0;
        // Counts the living voices up to the first dead place. The loop below then demands that
        // all later places are dead, so a gap between living voices fails. With three living
        // voices and the stem "low", the names must be "low 1", "low 2" and "low 3".
        while (living < OPopulation::Size && !population.individuals[living].IsDead())
            ++living;
        EXPECT_GT(living, 0u);
        for (std::size_t i = 0; i < OPopulation::Size; ++i) {
            if (i < living)
                EXPECT_EQ(std::string(population.individuals[i].name),
                          stem + " " + std::to_string(i + 1));
            else
                EXPECT_TRUE(population.individuals[i].IsDead()) << "place " << i;
        }
    }

    fs::path dir;
    std::vector<float> note;
    // The tool's stderr and stdout from the latest run; the Ctrl+C test fills errors from its log
    // file instead.
    std::string errors, output;
};

TEST_F(MatchTool, ReadsEveryRateAndChannelCountAndFindsTheNote) {
    struct Case {
        const char* name;
        int rate, channels, format;
    };
    // Rates below and above the engine's 48 kHz, one and two channels, and integer, lossless and
    // lossy coding. The format decides the container, so it has to agree with what the name
    // suggests to a reader, while the stem becomes the voices' name.
    const Case cases[] = {
        {"low.wav", 8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"high.wav", 96000, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_24},
        {"cd.flac", 44100, 2, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"voice.ogg", 22050, 1, SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = Write(c.name, note, c.rate, c.channels, c.format);
        ASSERT_EQ(Run("--seconds 1 --threads 2 '" + target + "' '" + P("out.mtr") + "'"), 0)
            << errors;
        // The tool's octave numbers put key 60 at C3, so key 57 is A2. The detected note is
        // checked apart from the search, which would otherwise hide a wrong pitch behind a
        // population that looks well formed.
        EXPECT_NE(errors.find("plays A2 (key 57"), std::string::npos) << errors;
        EXPECT_NE(errors.find("best "), std::string::npos) << errors;
        const auto population = ReadPopulation(P("out.mtr"));
        ASSERT_NE(population, nullptr);
        ExpectRankedVoices(*population, fs::path(c.name).stem().string());
        // The population breeds on with audible voices, as a new one in the program.
        EXPECT_TRUE(population->options.audibleVoices);
    }
}

TEST_F(MatchTool, ARecordedInstrumentFromTheSoundFont) {
    const std::string target = P("marimba.wav");
    // Program numbers go into the MIDI file as they are, counted from 0, so 12 is the marimba. The
    // note is held for 1 s, 960 ticks, with 0.5 s of release after it. Without fluidsynth or the
    // sound font the test fails; it is not skipped.
    ASSERT_TRUE(gm_sound::Render(12, 64, 100, 1.0, 0.5, target))
        << "fluidsynth and fluid-soundfont-gm (script/bootstrap) render the target";
    ASSERT_EQ(Run("--seconds 1 --threads 2 '" + target + "' '" + P("out.mtr") + "'"), 0) << errors;
    EXPECT_NE(errors.find("plays E3 (key 64"), std::string::npos) << errors;
    const auto population = ReadPopulation(P("out.mtr"));
    ASSERT_NE(population, nullptr);
    ExpectRankedVoices(*population, "marimba");
}

TEST_F(MatchTool, LockedPartsStayInEveryVoiceAndInThePopulation) {
    // A lock file: its population locks the algorithm and op1's waveform of a voice of
    // algorithm 5 with op1 on waveform 3.
    std::vector<std::uint8_t> source = InitialVoiceBlock();
    // The algorithm is stored counting from 0, so 4 stands for algorithm 5, while the waveform in
    // byte 82 + 5 * 3 + 3 = 100 is stored as its own number.
    source[165] = 4;
    source[82 + 5 * 3 + 3] = 3;
    FixVoiceChecksums(source.data());
    OPopulation locks;
    locks.options.locks.set(voice_parts::Algorithm);
    locks.options.locks.set(voice_parts::OperatorPartIndex(1, voice_parts::Waveform));
    // Copied after the checksums are fixed, because the test later compares the whole lock source
    // in the output with source.
    locks.options.lockSource = source;
    locks.options.lockName = "SOURCE";
    {
        std::FILE* f = std::fopen(P("locks.mtr").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(locks.Write(f));
        // Closing flushes the buffered bytes; the tool must find the complete file when it starts.
        std::fclose(f);
    }
    const std::string target = Write("t.wav", note, 48000, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    ASSERT_EQ(Run("--seconds 1 --threads 2 --locks '" + P("locks.mtr") + "' '" + target + "' '" +
                  P("out.mtr") + "'"),
              0)
        << errors;
    const auto population = ReadPopulation(P("out.mtr"));
    ASSERT_NE(population, nullptr);
    EXPECT_EQ(population->options.locks, locks.options.locks);
    EXPECT_EQ(population->options.lockSource, source);
    // Checks the locks at two levels: above, that the output population carries them on for
    // further breeding; here, that each living voice has the source's bytes at every position of
    // both locked parts. Dead places hold no result and are passed over.
    for (const OChromosome& individual : population->individuals) {
        if (individual.IsDead())
            continue;
        for (std::size_t part :
             {voice_parts::Algorithm, voice_parts::OperatorPartIndex(1, voice_parts::Waveform)})
            for (std::uint16_t p : voice_parts::Positions(part))
                EXPECT_EQ(individual.data[p], source[p]) << individual.name << " byte " << p;
    }
}

// Starts the tool directly instead of through Run, because the test needs the process id to send
// the signal while the search is still going.
TEST_F(MatchTool, CtrlCStopsTheSearchAndWritesTheBestSoFar) {
    const std::string target = Write("t.wav", note, 48000, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const std::string out = P("out.mtr"), log = P("stderr.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Sends the child's stderr to a file, which can grow without anyone reading it while the test
    // sleeps and waits.
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // These strings reach the tool without a shell, so the paths carry no quotes. The 600 s limit
    // is far beyond the test's own waiting, so an early end can only come from the signal or a
    // failure.
    const char* argv[] = {MUTARA_MATCH, "--seconds",    "600",       "--threads",
                          "2",          target.c_str(), out.c_str(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, MUTARA_MATCH, &actions, nullptr, const_cast<char**>(argv), environ),
              0);
    posix_spawn_file_actions_destroy(&actions);
    // Time for the tool to load the target, set up its signal handling and find some voices; a
    // signal sent too early could end it before there is anything to write.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const auto interrupted = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(pid, SIGINT), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - interrupted).count();
    // A process killed by the default action of SIGINT does not count as exited, so this tells a
    // handled Ctrl+C from a plain kill.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal, status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_LT(took, 30.0) << "it stops at once, not at the end of its 600 s";
    // Read after waitpid, when the tool has ended and its last message is in the file.
    errors = tool_run::Slurp(log);
    EXPECT_NE(errors.find("stopped: writing the best voices found so far"), std::string::npos)
        << errors;
    const auto population = ReadPopulation(out);
    ASSERT_NE(population, nullptr);
    ExpectRankedVoices(*population, "t");
}

TEST_F(MatchTool, ErrorsHaveTheirExitCodesAndMessages) {
    const std::string good = Write("good.wav", note, 44100, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    Write("silent.wav", std::vector<float>(48000, 0.0f), 48000, 1,
          SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // 2000 samples at 48 kHz are about 42 ms, cut from the good note so that only the length is at
    // fault.
    Write("short.wav", std::vector<float>(note.begin(), note.begin() + 2000), 48000, 1,
          SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    // The fixed seed gives the same noise in each run, so whether a pitch is found does not vary
    // from run to run.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    std::vector<float> noise(48000);
    for (float& s : noise)
        s = uniform(random);
    Write("noise.wav", noise, 48000, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    std::ofstream(P("text.wav")) << "not a sound\n";
    std::ofstream(P("text.mtr")) << "not a population\n";
    {
        // A valid population file with default options: it gets past the reading that text.mtr
        // fails and is refused for having no locks.
        OPopulation unlocked;
        std::FILE* f = std::fopen(P("unlocked.mtr").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(unlocked.Write(f));
        std::fclose(f);
    }
    struct Case {
        std::string arguments;
        int code;
        std::string says;
    };
    const std::string out = " '" + P("out.mtr") + "'";
    // Exit code 1 is for the command line, 2 for a target or lock file that cannot be used, 3 for
    // an output that cannot be written. The files a, b and c do not exist, yet the case expects
    // code 1: the arguments are judged before files are opened. Several target messages repeat the
    // wording of ReadSoundFile, so a change there has to be made here too.
    const std::vector<Case> cases = {
        {"", 1, "needs TARGET and OUT.mtr"},
        {"'" + good + "'", 1, "needs TARGET and OUT.mtr"},
        {"a b c", 1, "too many files"},
        {"--frobnicate '" + good + "'" + out, 1, "unknown option --frobnicate"},
        {"--note H4 '" + good + "'" + out, 1, "--note: 'H4'"},
        {"--note 128 '" + good + "'" + out, 1, "--note: '128'"},
        {"--velocity 0 '" + good + "'" + out, 1, "--velocity: '0'"},
        {"--seconds 0.5 '" + good + "'" + out, 1, "--seconds: '0.5'"},
        {"--threads x '" + good + "'" + out, 1, "--threads: 'x'"},
        {"--seed -1 '" + good + "'" + out, 1, "--seed: '-1'"},
        {"'" + good + "'" + out + " --seed", 1, "--seed needs a value"},
        {"'" + P("missing.wav") + "'" + out, 2, "missing.wav: no such file"},
        {"'" + P("text.wav") + "'" + out, 2, "text.wav: not a sound file"},
        {"'" + P("silent.wav") + "'" + out, 2, "silent.wav: is silent"},
        {"'" + P("short.wav") + "'" + out, 2, "short.wav: is too short"},
        {"'" + P("noise.wav") + "'" + out, 2, "no steady pitch found; give its note with --note"},
        {"--locks '" + P("missing.mtr") + "' '" + good + "'" + out, 2, "cannot read"},
        {"--locks '" + P("text.mtr") + "' '" + good + "'" + out, 2,
         "is not a population file that can be read"},
        {"--locks '" + P("unlocked.mtr") + "' '" + good + "'" + out, 2,
         "locks no part of the voice"},
        {"'" + good + "' '" + P("no/such/folder/out.mtr") + "'", 3, "there is no folder"},
        {"'" + good + "' '" + dir.string() + "'", 3, "cannot write"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(Run(c.arguments), c.code) << errors;
        EXPECT_NE(errors.find("mutara-match: "), std::string::npos) << errors;
        EXPECT_NE(errors.find(c.says), std::string::npos) << errors;
        // A refused run must not leave an output file. This holds for each case only because no
        // earlier one wrote out.mtr, so the successful run has to stay after the loop.
        EXPECT_FALSE(fs::exists(P("out.mtr")));
    }
    // Noise has no pitch, but with its note given it is a target like any other.
    EXPECT_EQ(Run("--note C3 --seconds 1 --threads 2 '" + P("noise.wav") + "'" + out), 0) << errors;
    EXPECT_NE(errors.find("C3 (key 60"), std::string::npos) << errors;
    // Shows also that this output path can be written, so its absence in the cases above came from
    // the errors.
    EXPECT_TRUE(fs::exists(P("out.mtr")));
    // --help says what the tool does, with every option, on stdout.
    EXPECT_EQ(Run("--help"), 0);
    for (const char* option :
         {"--note", "--velocity", "--seconds", "--threads", "--seed", "--locks", "Exit codes"})
        EXPECT_NE(output.find(option), std::string::npos) << option;
}

}  // namespace
