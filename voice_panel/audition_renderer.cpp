/*
 * Renders a voice's note into samples, reduces them to a drawable waveform and spectrum, and keeps
 * recent results. Request first looks among the kept pictures; on a miss it runs Make on a worker
 * thread, and the finished handler stores the picture and announces it if no later request has
 * come. Workers share none of the renderer's members, so the list and counters need no lock as
 * long as Request is called on the renderer's own thread, where the handler runs too.
 */
#include "voice_panel/audition_renderer.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <optional>

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include "fm/analysis_cache.h"
#include "fm/fft.h"

namespace {

constexpr double SampleRate = 48000;  // fm::RenderNote's
constexpr std::size_t SpectrumLength = 8192;
constexpr double LowestHz = 20, HighestHz = 20000;
constexpr float FloorDb = -120;  // the spectrum's lowest level

// Compares the times exactly, so a note matches when its values are identical, not merely close.
bool SameNote(const fm::NoteSpec& a, const fm::NoteSpec& b) {
    return a.key == b.key && a.velocity == b.velocity && a.heldSeconds == b.heldSeconds &&
           a.releasedSeconds == b.releasedSeconds;
}

}  // namespace

OAuditionPicture OAuditionPicture::Make(const std::vector<std::uint8_t>& block,
                                        const fm::NoteSpec& note) {
    // Rendered even when the measures are cached, because the cache holds no samples and the
    // drawing needs them.
    const std::vector<float> samples = fm::RenderNote(block.data(), block.size(), note);
    fm::AnalysisCache& cache = fm::AnalysisCache::Instance();
    std::optional<fm::NoteAnalysis> analysis = cache.Find(block.data(), block.size(), note);
    if (!analysis) {
        // The rendering may be shorter than the held time, so the held count is capped at its
        // length.
        const auto held = std::size_t(note.heldSeconds * SampleRate);
        analysis = fm::AnalyseSamples(samples, std::min(held, samples.size()));
        cache.Store(block.data(), block.size(), note, *analysis);
    }
    OAuditionPicture picture = Draw(samples, note.heldSeconds, *analysis);
    picture.block = block;
    picture.note = note;
    return picture;
}

OAuditionPicture OAuditionPicture::OfSamples(const std::vector<float>& samples,
                                             double heldSeconds) {
    const auto held = std::min(std::size_t(heldSeconds * SampleRate), samples.size());
    return Draw(samples, heldSeconds, fm::AnalyseSamples(samples, held));
}

OAuditionPicture OAuditionPicture::Draw(const std::vector<float>& samples, double heldSeconds,
                                        const fm::NoteAnalysis& analysis) {
    OAuditionPicture picture;
    picture.analysis = analysis;
    picture.seconds = double(samples.size()) / SampleRate;
    picture.heldSeconds = heldSeconds;

    picture.low.assign(OverviewColumns, 0.0f);
    picture.high.assign(OverviewColumns, 0.0f);
    // One second, 48000 samples, gives 200 per column. With fewer samples than columns neighbours
    // repeat a sample: from + 1 keeps each range non-empty, which dereferencing the minimum and
    // maximum requires. An empty sound leaves the columns at 0.
    for (int c = 0; c < OverviewColumns && !samples.empty(); ++c) {
        const std::size_t from = samples.size() * std::size_t(c) / OverviewColumns;
        const std::size_t to =
            std::max(from + 1, samples.size() * std::size_t(c + 1) / OverviewColumns);
        const auto [low, high] = std::minmax_element(
            samples.begin() + long(from), samples.begin() + long(std::min(to, samples.size())));
        picture.low[std::size_t(c)] = *low;
        picture.high[std::size_t(c)] = *high;
    }

    // The spectrum from the note's peak on (a short note's sound is over early), Hann-windowed;
    // a full-scale sine reads 0 dB.
    std::vector<std::complex<double>> x(SpectrumLength);
    const auto peak = std::size_t(picture.analysis.peakSeconds * SampleRate);
    // Moves back from a late peak so that the window is filled with sound. A sound shorter than
    // the window starts at 0 and is padded with zeros.
    const std::size_t start =
        std::min(peak, samples.size() > SpectrumLength ? samples.size() - SpectrumLength : 0);
    double windowSum = 0;
    for (std::size_t n = 0; n < SpectrumLength; ++n) {
        const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(n) / SpectrumLength);
        windowSum += w;
        x[n] = start + n < samples.size() ? w * samples[start + n] : 0.0;
    }
    fm::Fft(x);
    const double binHz = SampleRate / SpectrumLength;
    picture.spectrumDb.assign(SpectrumColumns, FloorDb);
    // Skips bin 0, the constant offset, and stops below half the sample rate, beyond which the
    // bins mirror these.
    for (std::size_t k = 1; k < SpectrumLength / 2; ++k) {
        const double hz = double(k) * binHz;
        if (hz < LowestHz || hz >= HighestHz)
            continue;
        // Equal frequency ratios get equal widths: 1000 Hz gives ln 50 / ln 1000 * 160 = 90.6, so
        // band 90. Bins are about 5.86 Hz apart, so some low bands receive none and stay at
        // FloorDb, while high bands take the loudest of several.
        const int c =
            int(std::log(hz / LowestHz) / std::log(HighestHz / LowestHz) * SpectrumColumns);
        // A sine of amplitude 1 centred on a bin yields half of windowSum there, hence the factor
        // 2 and 0 dB. The 1e-9 keeps silence from reaching the logarithm of zero.
        const double db = 20 * std::log10(std::max(1e-9, 2 * std::abs(x[k]) / windowSum));
        float& band = picture.spectrumDb[std::size_t(std::clamp(c, 0, SpectrumColumns - 1))];
        band = std::max(band, float(std::max<double>(db, FloorDb)));
    }
    return picture;
}

std::shared_ptr<const OAuditionPicture>
OAuditionRenderer::Find(const std::vector<std::uint8_t>& block, const fm::NoteSpec& note) {
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        if ((*it)->block == block && SameNote((*it)->note, note)) {
            // Relinks the node without copying the picture; the order decides what Keep drops.
            kept.splice(kept.begin(), kept, it);  // the newest now
            return kept.front();
        }
    }
    return nullptr;
}

void OAuditionRenderer::Keep(std::shared_ptr<const OAuditionPicture> picture) {
    // Two requests for the same voice can both be rendering before either is kept; the second
    // result is then not stored again.
    if (Find(picture->block, picture->note))
        return;
    kept.push_front(std::move(picture));
    // Drops the picture unused for longest. Anyone still holding its pointer keeps it alive.
    if (kept.size() > Capacity)
        kept.pop_back();
}

std::shared_ptr<const OAuditionPicture>
OAuditionRenderer::Request(const std::vector<std::uint8_t>& block, const fm::NoteSpec& note) {
    // Counted before the lookup, so a hit also outdates renderings under way. If request 1 is
    // still rendering when request 2 is found here, the result of 1 is kept without Ready.
    const std::uint64_t number = ++latest;
    if (auto found = Find(block, note))
        return found;
    // The watcher is this object's child: a renderer destroyed first hears nothing of it.
    auto* watcher = new QFutureWatcher<OAuditionPicture>(this);
    // Connected before setFuture so that a quick finish is not missed. Naming this as the context
    // makes the handler run on the renderer's thread.
    connect(watcher, &QFutureWatcher<OAuditionPicture>::finished, this, [this, watcher, number] {
        --running;
        auto picture = std::make_shared<const OAuditionPicture>(watcher->result());
        // Deferred because the watcher is still emitting the signal that called this.
        watcher->deleteLater();
        Keep(picture);
        if (number == latest)
            emit Ready(std::move(picture));
    });
    ++running;
    // The arguments are copied for the worker, so the caller's block and note may change or go at
    // once.
    watcher->setFuture(QtConcurrent::run(&OAuditionPicture::Make, block, note));
    return nullptr;
}
