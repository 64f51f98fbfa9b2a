// The pitch detector on recorded instruments: notes of the GM sound font's piano, flute,
// marimba and bass, played by fluidsynth and read as a search target is read, within 20 cents
// of the note played.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "fm/pitch_detector.h"
#include "match/sound_file.h"
#include "match/tests/gm_sound.h"

namespace {

namespace fs = std::filesystem;

TEST(SamplePitch, FindsTheSoundFontsInstrumentsWithin20Cents) {
    const fs::path dir = fs::temp_directory_path() / "mutara-sample-pitch-test";
    fs::create_directories(dir);
    struct Instrument {
        const char* name;
        int program;
        std::vector<int> keys;
    };
    const Instrument instruments[] = {
        {"piano", 0, {36, 48, 60, 69, 84}},
        {"flute", 73, {60, 67, 72, 79, 86}},
        {"marimba", 12, {48, 55, 64, 72, 81}},
        {"bass", 33, {28, 33, 40, 45, 52}},
    };
    for (const Instrument& instrument : instruments)
        for (int key : instrument.keys) {
            SCOPED_TRACE(std::string(instrument.name) + " at key " + std::to_string(key));
            const std::string wav = (dir / "note.wav").string();
            ASSERT_TRUE(gm_sound::Render(instrument.program, key, 100, 1.0, 0.2, wav))
                << "fluidsynth and fluid-soundfont-gm (script/bootstrap) play the notes";
            const match::SoundFile file = match::ReadSoundFile(wav);
            ASSERT_TRUE(file.Ok()) << file.error;
            const fm::PitchEstimate found = fm::DetectPitch(match::TrimSilence(file.samples));
            EXPECT_LT(std::abs(1200 * std::log2(found.hz / fm::HzOfKey(key))), 20.0)
                << found.hz << " Hz";
            EXPECT_EQ(found.NearestKey(), key);
        }
    fs::remove_all(dir);
}

}  // namespace
