#include "fm/audibility.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "fm/synth.h"

namespace fm {

namespace {

double ToDbfs(double level) {
    return level > 0 ? std::max(SilenceDbfs, 20 * std::log10(level)) : SilenceDbfs;
}

constexpr std::size_t Held = 48000, Released = 24000;

// Renders the note chunk by chunk, handing each chunk of left samples to `take`, until the
// note is over or `take` returns false.
template <typename Take>
void RenderNote(const std::uint8_t* block, std::size_t length, int key, int velocity, Take take) {
    constexpr double Rate = 48000;
    constexpr std::size_t Chunk = 512;
    // Aliasing does not change a level noticeably, so the check runs without oversampling.
    Synth synth(Rate, 1);
    synth.LoadVoice(block, length);
    synth.NoteOn(key, std::max(1, velocity));
    std::array<float, Chunk> left, right;
    for (std::size_t done = 0; done < Held + Released;) {
        if (done == Held)
            synth.NoteOff(key);
        if (done >= Held && synth.SoundingNotes() == 0)
            break;  // the rest is silence
        const std::size_t n = std::min(Chunk, (done < Held ? Held : Held + Released) - done);
        synth.Render(left.data(), right.data(), n);
        if (!take(left.data(), n))
            break;
        done += n;
    }
}

}  // namespace

Loudness Audibility(const std::uint8_t* block, std::size_t length, int key, int velocity) {
    double peak = 0, sum = 0;
    RenderNote(block, length, key, velocity, [&](const float* left, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            peak = std::max(peak, double(std::abs(left[i])));
            sum += double(left[i]) * left[i];
        }
        return true;
    });
    return {ToDbfs(peak), ToDbfs(std::sqrt(sum / double(Held + Released)))};
}

bool PeakReaches(const std::uint8_t* block, std::size_t length, int key, int velocity,
                 double peakDbfs) {
    // The peak so far, as Audibility finds it, looked at after each chunk.
    double peak = 0;
    RenderNote(block, length, key, velocity, [&](const float* left, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            peak = std::max(peak, double(std::abs(left[i])));
        return ToDbfs(peak) < peakDbfs;
    });
    return ToDbfs(peak) >= peakDbfs;
}

}  // namespace fm
