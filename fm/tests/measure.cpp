/*
 * Builds voice blocks byte by byte, renders a note through fm::Synth and measures the samples in
 * time or by FFT. Block's setters each return the block, so edits chain before it goes to
 * RenderNote, whose samples the measuring functions take. Their ranges run from the first index up
 * to, not including, the second. Levels are in dB relative to 1.0, with -400 standing for silence.
 */
#include "fm/tests/measure.h"

#include <algorithm>
#include <cmath>
#include <fftw3.h>
#include <numbers>
#include <stdexcept>

#include "fm/synth.h"
#include "fm/voice_parameters.h"

namespace fmtest {

namespace {

constexpr int BlockOfOperator[5] = {-1, 3, 1, 2, 0};  // op n -> block index (op4, op2, op3, op1)

double Db(double v) {
    // Keeps zero from becoming minus infinity, so levels stay finite; 0.5 gives about -6 dB.
    return v > 0 ? 20 * std::log10(v) : -400;
}

}  // namespace

Block::Block() : bytes(fm::InitVoiceBlock()) {
    Op(1, OUT, 99);
}

Block& Block::Op(int op, int offset, int value) {
    // Operator 1 has index 3, so its bytes start at 113 + 39 = 152; operator 4's start at 113.
    bytes[113 + 13 * BlockOfOperator[op] + offset] = std::uint8_t(value);
    return *this;
}

Block& Block::Op3(int op, int offset, int value) {
    bytes[82 + 5 * BlockOfOperator[op] + offset] = std::uint8_t(value);
    return *this;
}

Block& Block::At(int position, int value) {
    bytes[position] = std::uint8_t(value);
    return *this;
}

std::vector<float> RenderNote(const Block& block, int key, int velocity, double heldSeconds,
                              double releaseSeconds, double rate) {
    fm::Synth synth(rate);
    synth.LoadVoice(block.bytes.data(), block.bytes.size());
    const std::size_t held = std::size_t(heldSeconds * rate);
    const std::size_t released = std::size_t(releaseSeconds * rate);
    // Render fills both channels, but only the left is returned.
    std::vector<float> out(held + released), right(held + released);
    synth.NoteOn(key, velocity);
    synth.Render(out.data(), right.data(), held);
    synth.NoteOff(key);
    synth.Render(out.data() + held, right.data() + held, released);
    return out;
}

double ZeroCrossingHz(const std::vector<float>& x, double rate, std::size_t from, std::size_t to) {
    double first = -1, last = -1;
    int crossings = 0;
    for (std::size_t i = from + 1; i < to; ++i) {
        if (x[i - 1] < 0 && x[i] >= 0) {
            // Interpolates the crossing between two samples: -0.25 then 0.75 puts it 0.25 after
            // the first. The divisor is below zero here, never zero.
            const double t = double(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0)
                first = t;
            else
                ++crossings;
            last = t;
        }
    }
    // The first crossing only starts the count, so crossings at 100, 200 and 300 are two periods
    // in 200 samples: 480 Hz at 48 kHz.
    return crossings == 0 ? 0 : crossings * rate / (last - first);
}

double RmsDb(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i)
        sum += double(x[i]) * x[i];
    return Db(std::sqrt(sum / double(to - from)));
}

double PeakDb(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double peak = 0;
    for (std::size_t i = from; i < to; ++i)
        peak = std::max(peak, double(std::abs(x[i])));
    return Db(peak);
}

Spectrum SpectrumOf(const std::vector<float>& x, std::size_t from, std::size_t n, double rate) {
    if (from + n > x.size())
        throw std::out_of_range("SpectrumOf: past the end of the rendering");
    std::vector<double> in(n);
    double gain = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double a = 2 * std::numbers::pi * double(i) / double(n);
        // Flat top: a partial between two bins reads its level within 0.01 dB.
        const double w = 0.21557895 - 0.41663158 * std::cos(a) + 0.277263158 * std::cos(2 * a) -
                         0.083578947 * std::cos(3 * a) + 0.006947368 * std::cos(4 * a);
        gain += w;
        in[i] = x[from + i] * w;
    }
    std::vector<fftw_complex> out(n / 2 + 1);
    // FFTW_ESTIMATE plans without overwriting the input, which is already filled.
    fftw_plan plan = fftw_plan_dft_r2c_1d(int(n), in.data(), out.data(), FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    Spectrum s{std::vector<double>(n / 2 + 1), rate / double(n)};
    // Doubling restores the half of a sine's amplitude held at negative frequencies; dividing by
    // the window's sum undoes its gain.
    for (std::size_t k = 0; k <= n / 2; ++k)
        s.db[k] = Db(std::hypot(out[k][0], out[k][1]) * 2 / gain);
    return s;
}

double Spectrum::LevelAt(double hz) const {
    // With 10 Hz bins, 443 Hz rounds to bin 44 and the loudest of bins 41 to 47 counts.
    const long centre = std::lround(hz / binHz);
    double best = -400;
    for (long k = std::max(0L, centre - 3); k <= centre + 3 && k < long(db.size()); ++k)
        best = std::max(best, db[std::size_t(k)]);
    return best;
}

std::vector<double> LevelCurve(const std::vector<float>& x, std::size_t window) {
    std::vector<double> curve;
    // An incomplete last window is dropped: 1000 samples by 300 give three levels. The window must
    // be above 0 for the loop to advance.
    for (std::size_t at = 0; at + window <= x.size(); at += window)
        curve.push_back(RmsDb(x, at, at + window));
    return curve;
}

}  // namespace fmtest
