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
//
// Each lockable part shown (the name, the algorithm, each operator's frequency, waveform, level
// and envelope, the LFO, the pitch EG, the transpose) has a lock mark beside it, closed while
// the part is locked and open while it is free; a click asks the window to lock or unlock it
// (LockRequested), and the mark follows when the window shows the voice again.
//
// The points of each envelope curve drag (OEnvelopeView): the attack's corner in time (AR),
// decay 1's end in time and level (D1R, D1L), the level at key-off (D2R) and the release's end
// in time (RR), each within its byte's range, asked of the window as edits (EditsRequested)
// while the drag goes on. A locked envelope's points stay.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <QWidget>

#include "fm/voice_analysis.h"
#include "fm/voice_parameters.h"
#include "voice_panel/audition_renderer.h"
#include "voice_panel/shown_voice.h"

class QGridLayout;
class QLabel;
class QScrollArea;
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
    // The lock mark beside a part ("op1.envelope", "algorithm", "name", ...); nullptr for no
    // such part. A click on it asks for the part locked or unlocked (LockRequested).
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
    // The user dragged a point of an envelope curve: these bytes of the shown voice to these
    // values (within their ranges), as one edit.
    void EditsRequested(const std::vector<OByteEdit>& edits);
    // The user clicked the lock mark of `part` ("op2.envelope"): locked (true) or unlocked.
    void LockRequested(const QString& part, bool locked);

private:
    void ShowAudition(std::shared_ptr<const OAuditionPicture> picture);
    // The four envelopes over one axis, each with what dragging its points needs. While a point
    // is dragged the axis stays as it was, so that the point stays under the pointer.
    void ShowEnvelopes(const fm::VoiceParameters& v);
    // The editor's spin boxes made anew for `bytes` (when they differ from those it has), then
    // set to the shown voice's values and locks without asking for edits.
    void BuildEditor(const std::vector<OEditableByte>& bytes);
    void ShowEditor(const OShownVoice& voice);

    struct EditorField {
        OEditableByte byte;
        QSpinBox* spin;
        OLockMark* mark;
        int shownLocked = -1;  // the lock state its tooltips say; -1: none yet
    };

    struct OperatorRow {
        QLabel* frequency;
        OWaveView* wave;
        OLevelBar* level;
        OEnvelopeView* envelope;
    };

    OAuditionRenderer renderer;
    std::optional<OShownVoice> shown;  // the voice shown, if any
    fm::NoteSpec shownNote;            // the note it is shown at
    QStackedWidget* pages;             // "No voice", or the voice
    QScrollArea* scroll;               // the voice's page
    QWidget* content;                  // what it scrolls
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
