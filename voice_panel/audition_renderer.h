#pragma once
// The audition as pictures: the note the built-in synthesizer plays for a voice, rendered by the
// engine (fm::RenderNote) on a worker thread, reduced to a waveform overview and a spectrum, and
// measured (fm::AnalysisCache). Pictures are kept for the last `Capacity` voices, newest first,
// keyed by the voice block and the note, so that walking back over voices shows them at once.
//
// Only the picture of the latest request is announced: a worker's result for a voice the
// selection has left is kept in the cache but not shown.

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include <QObject>

#include "fm/voice_analysis.h"

struct OAuditionPicture {
    static constexpr int OverviewColumns = 240;  // overview points across the note
    static constexpr int SpectrumColumns = 160;  // log-spaced bands, 20 Hz - 20 kHz

    std::vector<float> low, high;     // each overview column's lowest and highest sample
    std::vector<float> spectrumDb;    // each band's level, dB (a full-scale sine: 0), >= -120
    fm::NoteAnalysis analysis;        // peak, loudness, silence
    double seconds = 0;               // length of the rendering (held and released)
    double heldSeconds = 0;           // key-off
    std::vector<std::uint8_t> block;  // the voice it shows
    fm::NoteSpec note;                // at which note

    // Renders and measures (on any thread).
    static OAuditionPicture Make(const std::vector<std::uint8_t>& block, const fm::NoteSpec& note);
    // The same pictures of a sound that is there already (48 kHz mono, such as a recording),
    // measured as held for `heldSeconds`; `block` stays empty.
    static OAuditionPicture OfSamples(const std::vector<float>& samples, double heldSeconds);

private:
    // The overview and the spectrum of `samples`, with their measures.
    static OAuditionPicture Draw(const std::vector<float>& samples, double heldSeconds,
                                 const fm::NoteAnalysis& analysis);
};

class OAuditionRenderer : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t Capacity = 32;  // voices kept

    explicit OAuditionRenderer(QObject* parent = nullptr) : QObject(parent) {}

    // The picture of that voice at that note when kept (it is then the latest, and the one
    // announced last stays so); else nullptr, and Ready announces it once made, unless a later
    // request came first.
    std::shared_ptr<const OAuditionPicture> Request(const std::vector<std::uint8_t>& block,
                                                    const fm::NoteSpec& note);
    std::size_t Kept() const { return kept.size(); }
    int Running() const { return running; }  // renderings not yet back

signals:
    void Ready(std::shared_ptr<const OAuditionPicture> picture);

private:
    std::shared_ptr<const OAuditionPicture> Find(const std::vector<std::uint8_t>& block,
                                                 const fm::NoteSpec& note);
    void Keep(std::shared_ptr<const OAuditionPicture> picture);

    std::list<std::shared_ptr<const OAuditionPicture>> kept;  // newest first
    std::uint64_t latest = 0;                                 // the number of the last request
    int running = 0;  // workers whose result has not arrived
};
