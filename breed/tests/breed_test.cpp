// mutara-breed as a script runs it: populations made, evolved and reported on, read back with
// the genetics code; the same seed gives the same file; errors and exit codes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "fm/voice_parameters.h"
#include "genetics/population.h"
#include "testing/tool_run.h"

namespace {

namespace fs = std::filesystem;

// Runs the mutara-breed program on files in a scratch folder and checks its exit code, its printed
// text and the populations it writes. SetUp makes the folder and a small input, some.mtr, which
// the error and report tests use; the other tests breed their own inputs with fixed seeds. Run
// starts the tool and fills errors and output, ReadPopulation loads a result with the genetics
// code, and TabSeparated splits a report into rows. Tests compare runs in sequence, so a file that
// a later run overwrites has to be read before that run.
class BreedTool : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's own name is part of the folder name, so tests running at the same time in
        // separate processes do not share files.
        dir = fs::temp_directory_path() /
              ("mutara-breed-test-" +
               std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        // A population whose places 0 (a full-level sine: the init voice with op1 at OUT 99)
        // and 5 (the init voice) live; every other place is empty.
        auto population = std::make_unique<OPopulation>();
        auto sine = fm::InitVoiceBlock();
        // The operator blocks in this part of the voice are 13 bytes each, start at 113 and come
        // in the order op4, op2, op3, op1. The fourth starts at 113 + 39 = 152, and its output
        // level is 10 bytes in, at 162.
        sine[113 + 13 * 3 + 10] = 99;
        population->individuals[0].SetData(sine.data());
        population->individuals[5].SetData(fm::InitVoiceBlock().data());
        std::FILE* f = std::fopen(P("some.mtr").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // its input file; TearDown still removes the folder.
        ASSERT_TRUE(population->Write(f));
        std::fclose(f);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs the tool with arguments; returns its exit code, stderr in `errors`, stdout in
    // `output`.
    int Run(const std::string& arguments) {
        return tool_run::Run(MUTARA_BREED, arguments, dir, &errors, &output);
    }
    // The population a file holds, or nullptr when Read refuses it.
    static std::unique_ptr<OPopulation> ReadPopulation(const fs::path& path) {
        auto population = std::make_unique<OPopulation>();
        // A file that cannot be opened also gives nullptr, so a test's null check covers an output
        // that was not written as well as one that Read refuses.
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (f == nullptr)
            return nullptr;
        const bool read = population->Read(f);
        std::fclose(f);
        // The move has to be written out: the operand of a conditional expression is not moved
        // implicitly on return, and a unique_ptr cannot be copied.
        return read ? std::move(population) : nullptr;
    }
    std::string P(const char* name) const { return (dir / name).string(); }

    fs::path dir;
    std::string errors, output;
};

// An empty field between two tabs is kept as an empty string, but an empty one at the end of a
// line is dropped: "a", tab, tab, "b" gives three fields, while "a", tab gives one. A row-size
// check therefore also notices an empty last column. The newline that ends the text adds no row.
std::vector<std::vector<std::string>> TabSeparated(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        rows.emplace_back();
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');)
            rows.back().push_back(field);
    }
    return rows;
}

TEST_F(BreedTool, ErrorsHaveTheirExitCodesAndMessages) {
    EXPECT_EQ(Run("--help"), 0);
    EXPECT_NE(output.find("Usage: mutara-breed new OUT.mtr"), std::string::npos) << output;
    EXPECT_NE(output.find("op2.envelope"), std::string::npos) << output;

    // Opening a pipe for reading normally waits for a writer, and there is none here, so the tool
    // has to tell from the file's type that it must refuse; otherwise the run would hang.
    ASSERT_EQ(::mkfifo(P("pipe").c_str(), 0600), 0);
    std::FILE* f = std::fopen(P("junk.mtr").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("not a population at all", f);
    std::fclose(f);
    const std::string some = P("some.mtr"), out = P("out.mtr");
    struct Case {
        std::string arguments;
        int exitCode;
        // Looked for as a substring of stderr, so an entry may give just the start of a long
        // message.
        std::string message;  // after "mutara-breed: "
    };
    // Exit code 1 stands for a wrong command line, including a place that is out of range or
    // empty, 2 for an input that cannot be read and 3 for an output that cannot be written. Place
    // 1 and place 3 serve as empty places because some.mtr has voices at 0 and 5 alone.
    const Case cases[] = {
        {"", 1, "needs a command: new, random or evolve"},
        {"breed " + out, 1, "unknown command breed"},
        {"random " + out + " --frobnicate", 1, "unknown option --frobnicate"},
        {"random", 1, "random needs one output file"},
        {"evolve " + some, 1, "evolve needs an input and an output file"},
        {"evolve " + some + " " + out, 1, "evolve needs --keep LIST"},
        {"random " + out + " --keep 0", 1, "--keep is for evolve"},
        {"evolve " + some + " " + out + " --keep 0,x", 1,
         "--keep 0,x: 'x' is neither a place nor a range of places"},
        {"evolve " + some + " " + out + " --keep 0,,5", 1, "--keep 0,,5: '' is neither"},
        {"evolve " + some + " " + out + " --keep 5-0", 1,
         "--keep 5-0: the range '5-0' runs backwards"},
        {"evolve " + some + " " + out + " --keep 0-32", 1,
         "--keep 0-32: place 32 is out of range 0-31"},
        {"evolve " + some + " " + out + " --keep 0,1", 1,
         "--keep: place 1 of " + some + " is empty (dead)"},
        {"random " + out + " --amount 0", 1, "--amount needs a whole number from 1 to 100"},
        {"random " + out + " --amount 101", 1, "--amount needs a whole number from 1 to 100"},
        {"random " + out + " --seed 65536", 1, "--seed needs a whole number from 0 to 65535"},
        {"random " + out + " --mutation-rate 10001", 1, "--mutation-rate needs a whole number"},
        {"random " + out + " --amount", 1, "--amount needs a value"},
        {"evolve " + some + " " + out + " --keep 0 --lock algorithms --from 0", 1,
         "--lock algorithms: no such part of a voice; the parts are op1.frequency"},
        {"evolve " + some + " " + out + " --keep 0 --lock algorithm --from 3", 1,
         "--from 3: place 3 of " + some + " is empty (dead)"},
        {"evolve " + some + " " + out + " --keep 0 --lock algorithm --from 32", 1,
         "--from needs a whole number from 0 to 31"},
        {"evolve " + some + " " + out + " --keep 0 --lock algorithm", 1, "--lock needs --from N"},
        {"random " + out + " --lock algorithm --from 0", 1,
         "--from is for evolve: a population that random makes has no voice yet"},
        {"new " + out + " --lock lfo", 1, "--lock needs a voice whose parts are kept"},
        {"evolve " + P("missing.mtr") + " " + out + " --keep 0", 2,
         "cannot read " + P("missing.mtr") + ": No such file or directory"},
        {"evolve " + P("junk.mtr") + " " + out + " --keep 0", 2,
         P("junk.mtr") + " is not a population file that can be read"},
        {"evolve " + P("pipe") + " " + out + " --keep 0", 2,
         "cannot read " + P("pipe") + ": it is a named pipe, not a file"},
        {"random " + dir.string(), 3, "cannot write " + dir.string() + ": it is a folder"},
        {"random /dev/null", 3, "cannot write /dev/null: it is a device or a socket"},
        {"random " + P("no/such/folder/out.mtr"), 3, "cannot write " + P("no/such/folder/out.mtr")},
    };
    // The checks in this loop are not fatal, so one failing case does not hide the results of
    // those after it.
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.arguments), c.exitCode) << c.arguments << ": " << errors;
        EXPECT_NE(errors.find("mutara-breed: " + c.message), std::string::npos)
            << c.arguments << ": " << errors;
        // Checked after each run, so a refused command that still wrote its output is caught at
        // the case that did it.
        EXPECT_FALSE(fs::exists(out)) << c.arguments;
    }
    // Nothing else was left beside the files: no temporary of a refused write.
    std::size_t files = 0;
    // The iterator does not descend, but a tool that created the missing folders for
    // no/such/folder/out.mtr would add the entry "no" here and break the count.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir))
        ++files;
    EXPECT_EQ(files, 5u);  // some.mtr, junk.mtr, pipe, stderr.txt, stdout.txt
}

TEST_F(BreedTool, NewAndRandomMakeTheGenerationsAndCarryTheOptions) {
    // Both options differ from the defaults checked below for random (audible voices on, amount
    // 100), so they can be seen to have come from the command line.
    ASSERT_EQ(Run("new " + P("new.mtr") + " --no-audible --amount 50"), 0) << errors;
    const auto made = ReadPopulation(dir / "new.mtr");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->generation, 0);
    for (const OChromosome& individual : made->individuals)
        EXPECT_TRUE(individual.IsDead());
    EXPECT_FALSE(made->options.audibleVoices);
    EXPECT_EQ(made->options.mutationAmount, 50);

    ASSERT_EQ(Run("random " + P("random.mtr") + " --seed 1"), 0) << errors;
    const auto bred = ReadPopulation(dir / "random.mtr");
    ASSERT_NE(bred, nullptr);
    EXPECT_EQ(bred->generation, 1);
    for (const OChromosome& individual : bred->individuals)
        EXPECT_FALSE(individual.IsDead());
    EXPECT_TRUE(bred->options.audibleVoices);  // the default of a new population
    EXPECT_FALSE(bred->options.inTune);
    EXPECT_EQ(bred->options.mutationAmount, 100);
}

// The voices come from the seed alone: not from the clock, nor from the number of threads
// that hear them.
TEST_F(BreedTool, TheSameSeedMakesTheSameFile) {
    // Thread counts 1 and 4 must agree because breeding::Evolution draws children in place order
    // on the calling thread; the work spread over threads is hearing and repairing, which draws
    // nothing from the population.
    ASSERT_EQ(Run("random " + P("a.mtr") + " --seed 5 --threads 1"), 0) << errors;
    ASSERT_EQ(Run("random " + P("b.mtr") + " --seed 5 --threads 4"), 0) << errors;
    ASSERT_EQ(Run("random " + P("c.mtr") + " --seed 6"), 0) << errors;
    const std::string a = tool_run::Slurp(dir / "a.mtr");
    // Two empty strings would compare equal, so the comparison below means something only once
    // there is content.
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a, tool_run::Slurp(dir / "b.mtr"));
    // Without this, a tool that ignored its seed would pass the test.
    EXPECT_NE(a, tool_run::Slurp(dir / "c.mtr"));
}

TEST_F(BreedTool, EvolveKeepsTheListedIndividualsAndFillsTheRest) {
    ASSERT_EQ(Run("random " + P("in.mtr") + " --seed 7"), 0) << errors;
    ASSERT_EQ(Run("evolve " + P("in.mtr") + " " + P("out.mtr") + " --keep 0,1,2 --seed 8"), 0)
        << errors;
    const auto in = ReadPopulation(dir / "in.mtr");
    const auto out = ReadPopulation(dir / "out.mtr");
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->generation, in->generation + 1);
    std::size_t changed = 0;
    for (std::size_t i = 0; i < OPopulation::Size; ++i) {
        const OChromosome& before = in->individuals[i];
        const OChromosome& after = out->individuals[i];
        EXPECT_FALSE(after.IsDead()) << i;
        if (i < 3) {
            EXPECT_EQ(after.data, before.data) << i;
            EXPECT_EQ(after.age, before.age + 1) << i;  // a survivor ages
        } else {
            EXPECT_EQ(after.age, 0) << i;  // a new individual
            changed += after.data != before.data;
        }
    }
    // Of the 32 places 3 are kept, so 29 are refilled. Asking for more than 20 changes leaves room
    // for children that come out equal to the voice they replace.
    EXPECT_GT(changed, 20u);

    // In place: the input is the output, and the file is what it would be beside it.
    ASSERT_EQ(Run("evolve " + P("in.mtr") + " " + P("in.mtr") + " --keep 0,1,2 --seed 8"), 0)
        << errors;
    EXPECT_EQ(tool_run::Slurp(dir / "in.mtr"), tool_run::Slurp(dir / "out.mtr"));
}

// A lock keeps the part of the --from voice in every new voice, even when every gene mutates.
TEST_F(BreedTool, ALockedPartIsTheSourceVoicesInEveryNewVoice) {
    ASSERT_EQ(Run("random " + P("in.mtr") + " --seed 3"), 0) << errors;
    const auto in = ReadPopulation(dir / "in.mtr");
    ASSERT_NE(in, nullptr);
    const std::vector<std::uint16_t>& positions = voice_parts::Positions(voice_parts::Algorithm);
    // With no positions, differing would count 0 for every population and the lock check would
    // prove nothing.
    ASSERT_FALSE(positions.empty());
    // Counts voices, not bytes: the break leaves the position loop at the first difference. Place
    // 0 is skipped because --keep 0 carries it over unchanged, so the result is at most 31.
    const auto differing = [&](const OPopulation& population) {
        std::size_t count = 0;
        for (std::size_t i = 1; i < OPopulation::Size; ++i)
            for (std::uint16_t position : positions)
                if (population.individuals[i].data[position] != in->individuals[0].data[position]) {
                    ++count;
                    break;
                }
        return count;
    };
    // Both runs share this command and its seed, so the lock is the one thing that differs between
    // them.
    const std::string evolve =
        "evolve " + P("in.mtr") + " " + P("out.mtr") + " --keep 0 --mutation-rate 10000 --seed 4";
    // Without the lock the mutated voices differ in the algorithm or the feedback.
    ASSERT_EQ(Run(evolve), 0) << errors;
    const auto unlocked = ReadPopulation(dir / "out.mtr");
    ASSERT_NE(unlocked, nullptr);
    // Shows that mutation does reach these positions; otherwise the 0 expected with the lock could
    // come about without any locking.
    EXPECT_GT(differing(*unlocked), 10u);

    ASSERT_EQ(Run(evolve + " --lock algorithm --from 0"), 0) << errors;
    const auto locked = ReadPopulation(dir / "out.mtr");
    ASSERT_NE(locked, nullptr);
    EXPECT_EQ(differing(*locked), 0u);
    EXPECT_TRUE(locked->options.locks.test(voice_parts::Algorithm));
    EXPECT_EQ(locked->options.locks.count(), 1u);
    // The file stores the whole source voice, not just the locked part.
    EXPECT_EQ(locked->options.lockSource, in->individuals[0].data);
}

TEST_F(BreedTool, ReportHasALinePerVoiceAndHearsThem) {
    ASSERT_EQ(Run("random " + P("r.mtr") + " --seed 9 --report"), 0) << errors;
    const auto rows = TabSeparated(output);
    // One header row and 32 places, which is why place i is at rows[i + 1] below.
    ASSERT_EQ(rows.size(), 33u) << output;
    EXPECT_EQ(rows[0],
              (std::vector<std::string>{"place", "name", "alive", "loudness_lufs", "band_peak_dbfs",
                                        "worth_hearing", "pitch_hz", "note"}));
    const auto population = ReadPopulation(dir / "r.mtr");
    ASSERT_NE(population, nullptr);
    std::size_t worthHearing = 0;
    for (std::size_t i = 0; i < OPopulation::Size; ++i) {
        const auto& row = rows[i + 1];
        // Fatal, because the checks below index up to field 7.
        ASSERT_EQ(row.size(), 8u) << i << ": " << output;
        EXPECT_EQ(row[0], std::to_string(i));
        EXPECT_EQ(row[1], population->individuals[i].name);
        EXPECT_EQ(row[2], "yes");
        worthHearing += row[5] == "yes";
        // Pitch and note are either both given or both "-".
        EXPECT_EQ(row[6] == "-", row[7] == "-") << i;
    }
    // Not all 32 are demanded: breeding::Evolve repairs a child that keeps failing, but the repair
    // has a limited number of rounds and can leave a voice not worth hearing.
    EXPECT_GE(worthHearing, 30u) << output;

    // A known voice: the init voice at place 5, a sine at -6.75 dBFS, heard at A4.
    ASSERT_EQ(Run("evolve " + P("some.mtr") + " " + P("s.mtr") + " --keep 0,5 --key 69 --report"),
              0)
        << errors;
    const auto known = TabSeparated(output);
    ASSERT_EQ(known.size(), 33u) << output;
    const auto& init = known[1 + 5];
    ASSERT_EQ(init.size(), 8u);
    EXPECT_EQ(init[5], "yes") << output;
    EXPECT_NEAR(std::stod(init[4]), -6.75, 0.5) << output;
    EXPECT_NEAR(std::stod(init[6]), 440.0, 1.0) << output;
    ASSERT_EQ(init[7].substr(0, 2), "A4") << output;  // and a few cents off it at most
    // The note is a name, a sign and the cents, such as "A4+2", so at least four characters are
    // needed before the sign at index 2 and the number after it are read.
    ASSERT_GT(init[7].size(), 3u);
    EXPECT_TRUE(init[7][2] == '+' || init[7][2] == '-') << output;
    // stoi accepts the leading sign. Three cents at 440 Hz are about 0.76 Hz, which agrees with
    // the 1 Hz allowed for the pitch above.
    EXPECT_LE(std::abs(std::stoi(init[7].substr(2))), 3) << output;

    ASSERT_EQ(Run("new " + P("n.mtr") + " --report"), 0) << errors;
    const auto empty = TabSeparated(output);
    ASSERT_EQ(empty.size(), 33u);
    // Starts at 1 to pass over the header. Empty places still get a full row of eight fields.
    for (std::size_t i = 1; i < empty.size(); ++i) {
        ASSERT_EQ(empty[i].size(), 8u);
        EXPECT_EQ(empty[i][2], "no");
        EXPECT_EQ(empty[i][5], "no");
    }
}

// Options not given keep what the input holds; those given replace it.
TEST_F(BreedTool, TheOptionsSurviveEvolve) {
    ASSERT_EQ(Run("random " + P("a.mtr") + " --seed 11 --in-tune --amount 20"), 0) << errors;
    // The range 0-3 includes both ends, so the lock's source, place 2, is itself a survivor.
    ASSERT_EQ(Run("evolve " + P("a.mtr") + " " + P("b.mtr") + " --keep 0-3 --lock lfo --from 2"), 0)
        << errors;
    const auto a = ReadPopulation(dir / "a.mtr");
    const auto b = ReadPopulation(dir / "b.mtr");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->options.audibleVoices);
    EXPECT_TRUE(b->options.inTune);
    EXPECT_EQ(b->options.mutationAmount, 20);
    EXPECT_TRUE(b->options.locks.test(voice_parts::Lfo));
    EXPECT_EQ(b->options.lockSource, a->individuals[2].data);

    ASSERT_EQ(Run("evolve " + P("b.mtr") + " " + P("c.mtr") + " --keep 0"), 0) << errors;
    const auto c = ReadPopulation(dir / "c.mtr");
    ASSERT_NE(c, nullptr);
    // No option was given for this step, so the whole set must match, including the locks and
    // their source voice.
    EXPECT_EQ(c->options, b->options);

    // Turns round each setting that c.mtr inherited. The amount 100 is also the default, but here
    // it has to replace the stored 20.
    ASSERT_EQ(Run("evolve " + P("c.mtr") + " " + P("d.mtr") +
                  " --keep 0 --no-in-tune --no-audible --amount 100 --no-locks"),
              0)
        << errors;
    const auto d = ReadPopulation(dir / "d.mtr");
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->options.audibleVoices);
    EXPECT_FALSE(d->options.inTune);
    EXPECT_EQ(d->options.mutationAmount, 100);
    EXPECT_TRUE(d->options.locks.none());
    // Dropping the locks also drops the stored source voice.
    EXPECT_TRUE(d->options.lockSource.empty());
}

}  // namespace
