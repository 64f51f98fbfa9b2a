#pragma once
// Recorded instruments for tests and benchmarks: one note of a General MIDI program, played
// from Debian's GM sound font by fluidsynth into a WAV file (48 kHz, reverb and chorus off).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace gm_sound {

inline const char* SoundFont() {
    return "/usr/share/sounds/sf2/FluidR3_GM.sf2";
}

// A one-track MIDI file: program change, the note held `heldTicks` (480 a beat at 120 bpm, so
// 960 a second), then `tailTicks` of its release.
inline std::vector<std::uint8_t> MidiFile(int program, int key, int velocity, int heldTicks,
                                          int tailTicks) {
    auto quantity = [](std::vector<std::uint8_t>& out, std::uint32_t v) {
        std::uint8_t bytes[5];
        int n = 0;
        do {
            bytes[n++] = std::uint8_t(v & 0x7F);
            v >>= 7;
        } while (v);
        while (n--)
            out.push_back(std::uint8_t(bytes[n] | (n ? 0x80 : 0)));
    };
    std::vector<std::uint8_t> track;
    quantity(track, 0);
    track.insert(track.end(), {0xC0, std::uint8_t(program)});
    quantity(track, 0);
    track.insert(track.end(), {0x90, std::uint8_t(key), std::uint8_t(velocity)});
    quantity(track, std::uint32_t(heldTicks));
    track.insert(track.end(), {0x80, std::uint8_t(key), 0});
    quantity(track, std::uint32_t(tailTicks));
    track.insert(track.end(), {0xFF, 0x2F, 0x00});
    std::vector<std::uint8_t> file = {'M', 'T', 'h', 'd',  0,    0,   0,   6,   0,
                                      0,   0,   1,   0x01, 0xE0, 'M', 'T', 'r', 'k'};
    const std::uint32_t size = std::uint32_t(track.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        file.push_back(std::uint8_t(size >> shift));
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

// Writes the note to `wav`; false when fluidsynth or the sound font is missing or fails.
inline bool Render(int program, int key, int velocity, double heldSeconds, double tailSeconds,
                   const std::string& wav) {
    const std::string midi = wav + ".mid";
    const std::vector<std::uint8_t> bytes =
        MidiFile(program, key, velocity, int(heldSeconds * 960), int(tailSeconds * 960));
    std::FILE* f = std::fopen(midi.c_str(), "wb");
    if (!f)
        return false;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    const std::string command = "fluidsynth -n -i -q -R 0 -C 0 -g 1.0 -r 48000 -F '" + wav + "' " +
                                SoundFont() + " '" + midi + "' >/dev/null 2>&1";
    const bool ok = std::system(command.c_str()) == 0;
    std::remove(midi.c_str());
    return ok;
}

}  // namespace gm_sound
