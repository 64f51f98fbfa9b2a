#pragma once
// The voice panel: the current voice of the active population window at a glance — its name,
// generation and age; the algorithm as a diagram; per operator its frequency, waveform, output
// level and envelope on a common time axis; the LFO, pitch EG, transpose and effect settings;
// and the audition as pictures (waveform overview, spectrum, peak and loudness), which arrive
// later: they are rendered on a worker thread (audition_renderer.h). "No voice" when there is
// none or the individual is dead. Under the pictures, the "Edit" section: a spin box over its
// range for each byte the window offers (OShownVoice::editable), the operators' parameters as a
// table of four columns, the voice-wide ones after it, each with the lock mark of its part. A
// change asks the window for the edit (EditRequested); the panel shows the result when the
// window shows the voice again. No editor for a voice that offers nothing. A voice of a population
// bred toward a recording has the recording's pictures beside its audition ("Target: NAME").

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <QWidget>

#include "fm/voice_analysis.h"
#include "voice_panel/audition_renderer.h"
#include "voice_panel/shown_voice.h"

class QGridLayout;
class QLabel;
class QSpinBox;
class QStackedWidget;
class OAlgorithmDiagram;
class OAuditionView;
class OEnvelopeView;
class OLevelBar;
class OLockMark;
class OWaveView;

class OVoicePanel : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* NoVoiceText = "No voice";
    static constexpr const char* SilentVoiceText = "Silent voice";
    static constexpr const char* EditTitle = "Edit";
    // The tooltip's line for a byte of a locked part.
    static constexpr const char* LockedEditText =
        "Locked (%1): evolve keeps the locked value in the voices it makes.";

    explicit OVoicePanel(QWidget* parent = nullptr);

    // Shows a voice, or "No voice" for none. The audition picture follows, at `note`.
    void ShowVoice(const std::optional<OShownVoice>& voice, const fm::NoteSpec& note);

    bool Empty() const { return !shown.has_value(); }
    QString ShownName() const;  // the name as the panel shows it, empty when empty
    OAlgorithmDiagram* Diagram() const { return diagram; }
    OAuditionView* Audition() const { return audition; }
    OAuditionRenderer& Renderer() { return renderer; }
    QLabel* FrequencyLabel(int op) const { return operators[std::size_t(op - 1)].frequency; }
    OEnvelopeView* EnvelopeOf(int op) const { return operators[std::size_t(op - 1)].envelope; }
    QLabel* AuditionLabel() const { return auditionText; }
    // The recording's pictures beside the audition; hidden for a voice without one.
    QWidget* TargetColumn() const { return targetColumn; }
    OAuditionView* Target() const { return target; }
    QLabel* TargetTitle() const { return targetTitle; }
    // The lock mark beside a part ("op1.envelope", "algorithm", ...); nullptr for a part the
    // panel does not show (the name).
    OLockMark* LockMark(const std::string& part) const;
    // The editor: shown for a voice that offers bytes to edit; the spin box of a byte (nullptr
    // for one not offered) and the lock mark beside it.
    QWidget* Editor() const { return editor; }
    QSpinBox* EditorSpinBox(std::uint16_t position) const;
    OLockMark* EditorLockMark(std::uint16_t position) const;

signals:
    void AuditionShown();  // the audition picture of the shown voice is drawn now
    // The user set byte `position` of the shown voice to `value` (within its range).
    void EditRequested(std::uint16_t position, std::uint8_t value);

private:
    void ShowAudition(std::shared_ptr<const OAuditionPicture> picture);
    // The editor's spin boxes made anew for `bytes` (when they differ from those it has), then
    // set to the shown voice's values and locks without asking for edits.
    void BuildEditor(const std::vector<OEditableByte>& bytes);
    void ShowEditor(const OShownVoice& voice);

    struct EditorField {
        OEditableByte byte;
        QSpinBox* spin;
        OLockMark* mark;
    };

    struct OperatorRow {
        QLabel* frequency;
        OWaveView* wave;
        OLevelBar* level;
        OEnvelopeView* envelope;
    };

    OAuditionRenderer renderer;
    std::optional<OShownVoice> shown;  // the voice shown, if any
    QStackedWidget* pages;             // "No voice", or the voice
    QLabel* name;
    QLabel* history;  // generation and age
    QLabel* algorithmTitle;
    OAlgorithmDiagram* diagram;
    std::array<OperatorRow, 4> operators;
    QLabel* axis;  // the envelopes' time axis
    QLabel* lfo;
    QLabel* pitchEg;
    QLabel* transpose;
    QLabel* effect;
    OAuditionView* audition;
    QLabel* auditionText;   // peak and loudness, or "Silent voice"
    QWidget* targetColumn;  // the recording bred toward, if any
    QLabel* targetTitle;    // "Target: NAME"
    OAuditionView* target;
    QLabel* targetText;                           // its peak and loudness
    std::map<std::string, OLockMark*> lockMarks;  // by part name, beside what they lock
    QWidget* editor;                              // the "Edit" section
    QWidget* editorFields = nullptr;              // its spin boxes, made for the bytes offered
    std::vector<EditorField> fields;              // the spin boxes, in the order offered
};
