/*
 * Shows one synthesizer voice in a scrolling column of texts and pictures, with optional spin
 * boxes for its bytes, or a "No voice" page. ShowVoice stores the voice and note first, because
 * the envelope and audition steps read them back later, then decodes the block and fills widgets
 * the constructor made once; only the editor's fields are rebuilt. User input leaves as signals
 * asking for edits or locks, and the panel does not change the voice itself. Audition pictures
 * come either straight from the renderer's store or later through its Ready signal, and both ways
 * end in ShowAudition, which drops those of another voice.
 */
#include "voice_panel/voice_panel.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "fm/voice_display.h"
#include "fm/voice_parameters.h"
#include "voice_panel/voice_pictures.h"

namespace {

// Indexed by the decoded LFO wave with no range check, so the order and the count of four must
// match the values of that enum.
constexpr const char* LfoWaves[4] = {"saw up", "square", "triangle", "S&H"};

// Message 1 of the block (the effects processor, positions 16-22), which the engine ignores.
constexpr std::size_t EffectSelect = 16;
// Indexed by the byte at EffectSelect, 0-32. ShowVoice caps larger values at 32, so the last entry
// also stands for those; a change to the list's length must change that cap too.
constexpr const char* Effects[33] = {
    "Off",
    "Reverb Hall",
    "Reverb Room",
    "Reverb Plate",
    "Delay",
    "Delay L/R",
    "Stereo Echo",
    "Distortion+Reverb",
    "Distortion+Echo",
    "Gate Reverb",
    "Reverse Gate",
    "Early Reflections",
    "Tone Control 1",
    "Delay+Reverb",
    "Delay L/R+Reverb",
    "Distortion+Delay",
    "Church",
    "Club",
    "Stage",
    "Bath Room",
    "Metal",
    "Tunnel",
    "Doubler 1",
    "Doubler 2",
    "Feedback Gate",
    "Feedback Reverse",
    "Feedback E/R",
    "Delay+Tone 1",
    "Delay L/R+Tone 1",
    "Tone Control 2",
    "Delay+Tone 2",
    "Delay L/R+Tone 2",
    "Distortion",
};

// The note name of a transpose, as the instrument shows it (24 = C3).
QString TransposeText(int semitones) {
    // Sharps only; the index is the stored value modulo 12, so C must come first.
    static const char* const Names[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                          "F#", "G",  "G#", "A",  "A#", "B"};
    // Needs semitones of at least -24, or the index into Names would go negative. For 0 the stored
    // value is 24: 24 % 12 = 0 and 1 + 24 / 12 = 3, giving "C3 (0)". For -1 it is 23: index 11 and
    // octave 2, giving "B2 (-1)".
    const int stored = semitones + 24;  // 0-48, 0 = C1
    // Only a positive number needs its sign added; a negative one brings its own minus.
    return QString("%1%2 (%3%4)")
        .arg(Names[stored % 12])
        .arg(1 + stored / 12)
        .arg(semitones > 0 ? "+" : "")
        .arg(semitones);
}

// Plain text, so that a voice or recording name holding markup characters is shown as it is
// written instead of being interpreted. The parent owns the label.
QLabel* SmallLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The panel's scroll area. A new voice changes many texts, and each asks its layout to be done
// again; that also reaches the scroll area, which then lays out its scroll bars and draws the
// whole panel anew. Here it does so only when the content's size hints have changed.
class OPanelScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

protected:
    // Returning true ends the event here, so the base class does not lay out again. All three
    // sizes must be equal to the last ones: the content has word-wrapped labels, whose height may
    // change at the present width while the size hints stay the same. Other events, resizing among
    // them, go on to the base class untouched.
    bool viewportEvent(QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest && widget() != nullptr) {
            const QSize hint = widget()->sizeHint(), least = widget()->minimumSizeHint();
            const int height =
                widget()->hasHeightForWidth() ? widget()->heightForWidth(viewport()->width()) : -1;
            if (hint == lastHint && least == lastMinimum && height == lastHeight)
                return true;
            // Remembered before the base class acts, so the next request is compared with the
            // sizes this layout was made for.
            lastHint = hint;
            lastMinimum = least;
            lastHeight = height;
        }
        return QScrollArea::viewportEvent(event);
    }

private:
    QSize lastHint, lastMinimum;
    int lastHeight = -1;
};

}  // namespace

OVoicePanel::OVoicePanel(QWidget* parent) : QWidget(parent) {
    setObjectName("voicePanel");
    pages = new QStackedWidget(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(pages);

    // Added first, so it is page 0; the scroll area becomes page 1. ShowVoice switches between
    // them by these numbers, so the order of the two addWidget calls matters.
    auto* none = new QLabel(QString::fromUtf8(NoVoiceText), pages);
    none->setObjectName("noVoice");
    none->setAlignment(Qt::AlignCenter);
    pages->addWidget(none);

    scroll = new OPanelScrollArea(pages);
    // The content takes the viewport's width, so the word-wrapped labels and the envelopes follow
    // the panel's width.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(4);
    scroll->setWidget(content);
    pages->addWidget(scroll);

    name = SmallLabel(content);
    name->setObjectName("voiceName");
    QFont bold = name->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    name->setFont(bold);
    history = SmallLabel(content);
    history->setObjectName("voiceHistory");
    auto* nameLine = new QHBoxLayout;
    nameLine->setSpacing(3);
    auto* nameLock = new OLockMark(content);
    // The keys of lockMarks have to be spelled as the parts are in OShownVoice::lockedParts:
    // ShowVoice looks each key up there, and LockRequested sends the key back as the part's name.
    lockMarks["name"] = nameLock;
    nameLine->addWidget(name, 1);
    nameLine->addWidget(nameLock, 0, Qt::AlignVCenter);
    column->addLayout(nameLine);
    column->addWidget(history);

    algorithmTitle = SmallLabel(content);
    column->addWidget(algorithmTitle);
    diagram = new OAlgorithmDiagram(content);
    column->addWidget(diagram);
    // A child of the diagram itself, placed by hand in its corner and not by a layout, so it lies
    // over the drawing and takes no room in the column.
    auto* algorithmLock = new OLockMark(diagram);
    algorithmLock->move(2, 2);
    lockMarks["algorithm"] = algorithmLock;

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(3);
    grid->setVerticalSpacing(2);
    // One grid row per operator, with operator 1 at index 0 of the array. Column 0 is the title,
    // then each part is followed by its mark: frequency 1 and 2, waveform 3 and 4, level 5 and 6,
    // envelope 7 and 8.
    for (int op = 1; op <= 4; ++op) {
        OperatorRow& row = operators[std::size_t(op - 1)];
        grid->addWidget(new QLabel(QString("Op%1").arg(op), content), op - 1, 0);
        row.frequency = SmallLabel(content);
        // Room for a long frequency from the start, so the columns to the right do not shift as
        // the texts change from voice to voice.
        row.frequency->setMinimumWidth(row.frequency->fontMetrics().horizontalAdvance("32640 Hz "));
        row.wave = new OWaveView(content);
        row.level = new OLevelBar(content);
        row.envelope = new OEnvelopeView(content);
        connect(row.envelope, &OEnvelopeView::Edited, this, &OVoicePanel::EditsRequested);
        // ShowEnvelopes keeps the time axis fixed during a drag, so it has to run once more when
        // the drag ends. The check is needed because the voice may have gone in the meantime, and
        // ShowEnvelopes reads it without asking.
        connect(row.envelope, &OEnvelopeView::DragEnded, this, [this] {
            if (shown)  // the axis free to follow the voice again
                ShowEnvelopes(fm::DecodeVoice(shown->block.data(), shown->block.size()));
        });
        // Each part with its lock mark after it.
        const std::string prefix = "op" + std::to_string(op) + ".";
        int place = 1;
        const std::pair<QWidget*, const char*> parts[] = {{row.frequency, "frequency"},
                                                          {row.wave, "waveform"},
                                                          {row.level, "level"},
                                                          {row.envelope, "envelope"}};
        for (auto [widget, part] : parts) {
            grid->addWidget(widget, op - 1, place++);
            auto* mark = new OLockMark(content);
            grid->addWidget(mark, op - 1, place++);
            lockMarks[prefix + part] = mark;
        }
    }
    axis = SmallLabel(content);
    axis->setAlignment(Qt::AlignRight);
    // Under the envelopes, which are in column 7, the only column that takes spare width; a part
    // added before the envelope would move both numbers by two.
    grid->addWidget(axis, 4, 7);
    grid->setColumnStretch(7, 1);
    column->addLayout(grid);

    auto* table = new QFormLayout;
    table->setVerticalSpacing(1);
    lfo = SmallLabel(content);
    pitchEg = SmallLabel(content);
    transpose = SmallLabel(content);
    effect = SmallLabel(content);
    // Two lines each, whatever the voice: the rows below keep their places from voice to voice,
    // so that a selection change draws only what changed.
    for (QLabel* label : {lfo, pitchEg, effect}) {
        label->setWordWrap(true);
        label->setMinimumHeight(2 * label->fontMetrics().lineSpacing());
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    // A row's value with the lock mark of its part before it.
    const auto lockable = [&](QLabel* value, const char* part) {
        auto* field = new QWidget(content);
        auto* line = new QHBoxLayout(field);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(3);
        auto* mark = new OLockMark(field);  // without a part: only its room, for alignment
        // The mark of a row without a part stays out of lockMarks, so it is never made clickable
        // and never changes with the voice.
        if (part != nullptr)
            lockMarks[part] = mark;
        line->addWidget(mark, 0, Qt::AlignTop);
        line->addWidget(value, 1);
        return field;
    };
    table->addRow("LFO", lockable(lfo, "lfo"));
    table->addRow("Pitch EG", lockable(pitchEg, "pitch-envelope"));
    table->addRow("Transpose", lockable(transpose, "transpose"));
    table->addRow("Effect", lockable(effect, nullptr));
    column->addLayout(table);

    // The audition, and beside it the recording bred toward when there is one.
    auto* sounds = new QHBoxLayout;
    sounds->setSpacing(6);
    auto* auditionColumn = new QVBoxLayout;
    auditionColumn->setSpacing(2);
    auditionColumn->addWidget(new QLabel("Audition", content));
    audition = new OAuditionView(content);
    auditionColumn->addWidget(audition);
    auditionText = SmallLabel(content);
    auditionText->setObjectName("auditionText");
    auditionText->setWordWrap(true);  // beside a recording's pictures the column is narrow
    auditionColumn->addWidget(auditionText);
    // Takes the spare height when the recording's column is the taller one, so that both pictures
    // stay at the top.
    auditionColumn->addStretch();
    sounds->addLayout(auditionColumn, 1);
    targetColumn = new QWidget(content);
    targetColumn->setObjectName("targetColumn");
    auto* targetLayout = new QVBoxLayout(targetColumn);
    targetLayout->setContentsMargins(0, 0, 0, 0);
    targetLayout->setSpacing(2);
    targetTitle = SmallLabel(targetColumn);
    targetTitle->setObjectName("targetTitle");
    targetLayout->addWidget(targetTitle);
    target = new OAuditionView(targetColumn);
    target->setObjectName("target");
    targetLayout->addWidget(target);
    targetText = SmallLabel(targetColumn);
    targetText->setWordWrap(true);
    targetLayout->addWidget(targetText);
    targetColumn->hide();
    sounds->addWidget(targetColumn, 1, Qt::AlignTop);
    column->addLayout(sounds);

    editor = new QWidget(content);
    editor->setObjectName("voiceEditor");
    auto* editorColumn = new QVBoxLayout(editor);
    editorColumn->setContentsMargins(0, 6, 0, 0);
    editorColumn->setSpacing(2);
    auto* editTitle = new QLabel(QString::fromUtf8(EditTitle), editor);
    QFont titleFont = editTitle->font();
    titleFont.setBold(true);
    editTitle->setFont(titleFont);
    editorColumn->addWidget(editTitle);
    editor->hide();
    column->addWidget(editor);
    column->addStretch(1);

    // Runs after the last mark has been registered, since a mark added later would be neither
    // clickable nor connected. Each connection holds its own copy of the part's name. The editor's
    // marks are not in this map and only show a state.
    for (auto& [part, mark] : lockMarks) {
        mark->SetClickable(true);
        connect(mark, &OLockMark::Toggled, this,
                [this, part = QString::fromStdString(part)](bool locked) {
                    emit LockRequested(part, locked);
                });
    }

    // Brings the pictures that were not ready when ShowVoice asked for them.
    connect(&renderer, &OAuditionRenderer::Ready, this, &OVoicePanel::ShowAudition);
    pages->setCurrentIndex(0);
}

// Null for a part without a mark, so callers must check.
OLockMark* OVoicePanel::LockMark(const std::string& part) const {
    const auto found = lockMarks.find(part);
    return found == lockMarks.end() ? nullptr : found->second;
}

// Null when no field edits that position. The pointer lasts only until BuildEditor makes the
// fields anew, so it should not be kept from one voice to the next.
QSpinBox* OVoicePanel::EditorSpinBox(std::uint16_t position) const {
    for (const EditorField& field : fields)
        if (field.byte.position == position)
            return field.spin;
    return nullptr;
}

OLockMark* OVoicePanel::EditorLockMark(std::uint16_t position) const {
    for (const EditorField& field : fields)
        if (field.byte.position == position)
            return field.mark;
    return nullptr;
}

// Does nothing when the list equals the one the fields were built from, in content and order.
// Voices with the same editable bytes thus keep their spin boxes, along with focus and scroll
// position, and ShowEditor only sets new values.
void OVoicePanel::BuildEditor(const std::vector<OEditableByte>& bytes) {
    // With both ends given, std::equal also compares the lengths, so a shorter or longer list
    // counts as different.
    const bool same = std::equal(
        bytes.begin(), bytes.end(), fields.begin(), fields.end(),
        [](const OEditableByte& byte, const EditorField& field) { return byte == field.byte; });
    if (same && editorFields != nullptr)
        return;
    // Deletes the old spin boxes and marks with their parent, which leaves the pointers in fields
    // dangling; hence the clear right after it.
    delete editorFields;
    fields.clear();
    editorFields = new QWidget(editor);
    auto* layout = new QVBoxLayout(editorFields);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* operatorGrid = new QGridLayout;
    operatorGrid->setHorizontalSpacing(3);
    operatorGrid->setVerticalSpacing(1);
    auto* voiceGrid = new QGridLayout;
    voiceGrid->setHorizontalSpacing(3);
    voiceGrid->setVerticalSpacing(1);
    layout->addLayout(operatorGrid);
    layout->addLayout(voiceGrid);

    // A spin box with the lock mark of its part before it, which keeps its room when hidden.
    const auto makeField = [this](const OEditableByte& byte) {
        auto* cell = new QWidget(editorFields);
        auto* line = new QHBoxLayout(cell);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(2);
        auto* mark = new OLockMark(cell);
        QSizePolicy policy = mark->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        mark->setSizePolicy(policy);
        mark->hide();
        auto* spin = new QSpinBox(cell);
        spin->setObjectName(QString::fromStdString("edit " + byte.Label()));
        spin->setRange(byte.minValue, byte.maxValue);
        spin->setKeyboardTracking(false);  // a typed number counts once it is complete
        spin->setAccelerated(true);
        line->addWidget(mark);
        line->addWidget(spin, 1);
        // Copied for the connection below, which outlives the reference to the caller's byte.
        const std::uint16_t position = byte.position;
        // The cast keeps the number only while the byte's range lies within 0-255.
        connect(spin, &QSpinBox::valueChanged, this, [this, position](int value) {
            emit EditRequested(position, static_cast<std::uint8_t>(value));
        });
        fields.push_back({byte, spin, mark});
        return cell;
    };

    // The operators' parameters: a row per name, a column per operator.
    std::map<std::string, int> operatorRows;
    // Counts the voice-wide bytes alone, so operator bytes in between leave no gaps in their grid.
    int voiceIndex = 0;
    for (const OEditableByte& byte : bytes) {
        if (byte.op >= 1 && byte.op <= 4) {
            // The headings go into row 0 once, before the first name is entered, and not at all
            // when no operator byte is offered.
            if (operatorRows.empty())
                for (int op = 1; op <= 4; ++op)
                    operatorGrid->addWidget(new QLabel(QString("Op%1").arg(op), editorFields), 0,
                                            op, Qt::AlignCenter);
            // Rows follow the order in which names first appear, from 1. "OUT" of operator 1, if
            // first, gets row 1 and column 1; "OUT" of operator 2 finds that row again and goes to
            // column 2.
            auto [row, added] = operatorRows.try_emplace(byte.name, int(operatorRows.size()) + 1);
            if (added)
                operatorGrid->addWidget(new QLabel(QString::fromStdString(byte.name), editorFields),
                                        row->second, 0);
            operatorGrid->addWidget(makeField(byte), row->second, byte.op);
        } else {
            // Two to a row: name, spin box, name, spin box.
            const int row = voiceIndex / 2, place = (voiceIndex % 2) * 2;
            // The fourth voice-wide byte has index 3: row 1, place 2, so its name is in column 2
            // and its spin box in column 3.
            voiceGrid->addWidget(new QLabel(QString::fromStdString(byte.name), editorFields), row,
                                 place);
            voiceGrid->addWidget(makeField(byte), row, place + 1);
            ++voiceIndex;
        }
    }
    editor->layout()->addWidget(editorFields);
    // As wide as the editor needs: the panel scrolls up and down only, so that nothing on the
    // right (the envelopes' lock marks) is out of sight.
    const int needed = content->minimumSizeHint().width() +
                       scroll->verticalScrollBar()->sizeHint().width() + 2 * scroll->frameWidth();
    // The minimum only grows, so going to a voice with a narrower editor does not make the panel
    // jump.
    setMinimumWidth(std::max(minimumWidth(), needed));
}

// Hides the editor for a voice without editable bytes or with a block of another length. The
// positions are used as indexes without a further check, so they must lie inside the block.
void OVoicePanel::ShowEditor(const OShownVoice& voice) {
    if (voice.editable.empty() || voice.block.size() != fm::VoiceBlockLength) {
        editor->hide();
        return;
    }
    BuildEditor(voice.editable);
    for (EditorField& field : fields) {
        const QSignalBlocker quiet(field.spin);  // the voice's own value is no edit
        // The spin box limits what it is given to its range: a stored byte outside it appears as
        // the nearest limit, while the block stays as it was.
        field.spin->setValue(voice.block[field.byte.position]);
        const bool locked = voice.lockedParts.count(field.byte.part) != 0;
        if (int(locked) == field.shownLocked)
            continue;  // the tooltips say so already
        field.shownLocked = locked;
        field.mark->setVisible(locked);
        QString tip = QString("%1: %2-%3")
                          .arg(QString::fromStdString(field.byte.Label()))
                          .arg(field.byte.minValue)
                          .arg(field.byte.maxValue);
        if (locked)
            tip += "\n" +
                   QString::fromUtf8(LockedEditText).arg(QString::fromStdString(field.byte.part));
        field.spin->setToolTip(tip);
        field.mark->setToolTip(locked ? tip : QString());
    }
    editor->show();
}

// Asks whether a voice is shown, because the label keeps the last voice's name after the panel has
// gone to "No voice".
QString OVoicePanel::ShownName() const {
    return shown ? name->text() : QString();
}

// Needs a voice in shown. ShowVoice calls it for each new voice, and the end of a drag calls it
// again for the same one.
void OVoicePanel::ShowEnvelopes(const fm::VoiceParameters& v) {
    const fm::NoteSpec& note = shownNote;
    // The envelopes over one axis: the note held as the audition holds it, then released until
    // the slowest operator is silent (at most 3 s more).
    std::array<fm::display::EnvelopeTimes, 4> envelopes;
    // Starts at the held time, so the axis covers at least that. With a note held 0.8 s and
    // operators silent at 1.5 s and 5 s, the second is cut to 3.8 s, and the axis ends there.
    // Operators that never rise or have output level 0 do not lengthen it.
    double axisSeconds = note.heldSeconds;
    for (std::size_t i = 0; i < 4; ++i) {
        envelopes[i] = fm::display::Envelope(v.op[i], note.key, note.heldSeconds, v.reverbRate);
        if (!envelopes[i].neverRises && v.op[i].outputLevel > 0)
            axisSeconds = std::max(axisSeconds,
                                   std::min(envelopes[i].SilentSeconds(), note.heldSeconds + 3.0));
    }
    // Edits made while dragging can bring a new voice back here; keeping the axis of the dragged
    // row holds the time scale still under the mouse.
    for (const OperatorRow& row : operators)
        if (row.envelope->Dragging())
            axisSeconds = row.envelope->AxisSeconds();
    for (std::size_t i = 0; i < 4; ++i) {
        const int op = int(i) + 1;
        OEnvelopeView::DragSource source;
        source.block = shown->block;
        source.op = op;
        source.key = note.key;
        source.heldSeconds = note.heldSeconds;
        source.locked = shown->lockedParts.count("op" + std::to_string(op) + ".envelope") != 0;
        // Gives the view only this operator's editable bytes, found by name, with their positions
        // and ranges.
        for (const OEditableByte& byte : shown->editable)
            if (byte.op == op)
                source.bytes[byte.name] = {byte.position, byte.minValue, byte.maxValue};
        // In a block of another length the positions mean nothing, so no byte is offered for
        // dragging, just as ShowEditor offers no spin boxes.
        if (shown->block.size() != fm::VoiceBlockLength)
            source.bytes.clear();
        operators[i].envelope->SetEnvelope(envelopes[i], v.op[i].egShift, axisSeconds);
        operators[i].envelope->SetDragSource(std::move(source));
    }
    axis->setText(QString("0 - %1 s").arg(axisSeconds, 0, 'f', 2));
}

void OVoicePanel::ShowVoice(const std::optional<OShownVoice>& voice, const fm::NoteSpec& note) {
    shown = voice;
    shownNote = note;
    // With shown empty, a picture still being rendered is dropped by ShowAudition when it arrives.
    if (!voice) {
        pages->setCurrentIndex(0);
        editor->hide();
        target->SetPicture(nullptr);
        targetColumn->hide();
        return;
    }
    pages->setCurrentIndex(1);
    ShowEditor(*voice);
    const fm::VoiceParameters v = fm::DecodeVoice(voice->block.data(), voice->block.size());
    name->setText(QString::fromStdString(voice->name));
    history->setText(QString("Generation %1, age %2").arg(voice->generation).arg(voice->age));
    algorithmTitle->setText(
        QString("Algorithm %1, feedback %2").arg(v.algorithm + 1).arg(v.feedback));
    diagram->SetAlgorithm(v.algorithm, v.feedback);
    // Every mark is set, not only the locked ones, so that those closed for the previous voice
    // open again. A locked part that has no mark is passed over.
    for (auto& [part, mark] : lockMarks)
        mark->SetLocked(voice->lockedParts.count(part) != 0);

    for (std::size_t i = 0; i < 4; ++i) {
        const fm::OperatorParameters& op = v.op[i];
        OperatorRow& row = operators[i];
        row.frequency->setText(QString::fromStdString(fm::display::FrequencyText(op)));
        row.wave->SetWaveform(op.waveform);
        row.level->SetLevel(op.outputLevel);
        row.level->setToolTip(QString::number(op.outputLevel));
    }
    ShowEnvelopes(v);
    // The last two places touch because the sync text brings its own comma: AMS 3 with sync reads
    // "AMS 3, sync", and without it "AMS 3".
    lfo->setText(QString("%1 %2 Hz, delay %3, PMD %4, AMD %5, PMS %6, AMS %7%8")
                     .arg(LfoWaves[int(v.lfoWave)])
                     .arg(v.lfoHz, 0, 'g', 3)
                     .arg(v.lfoDelay)
                     .arg(v.pitchModDepth)
                     .arg(v.ampModDepth)
                     .arg(v.pitchModSensitivity)
                     .arg(v.ampModSensitivity)
                     .arg(v.lfoSync ? ", sync" : ""));
    // The pitch EG's levels as stored (50 = no offset): the decoded ones are semitones.
    const auto stored = [&](std::size_t position) {
        // Falls back to 50, the level without offset, when the block is too short or too long to
        // be indexed.
        return voice->block.size() == fm::VoiceBlockLength ? int(voice->block[position]) : 50;
    };
    pitchEg->setText(QString("rates %1 %2 %3, levels %4 %5 %6")
                         .arg(v.pitchEgRate[0])
                         .arg(v.pitchEgRate[1])
                         .arg(v.pitchEgRate[2])
                         .arg(stored(203))
                         .arg(stored(204))
                         .arg(stored(205)));
    transpose->setText(TransposeText(v.transposeSemitones));
    // The size check covers e[6], the furthest byte read, at position 22. Bytes 1, 40, 80 at 16-18
    // and 10, 20, 30 at 20-22 read "Reverb Hall, balance 40, level 80, parameters 10 20 30".
    if (voice->block.size() > EffectSelect + 6 && (v.messages & 1)) {
        const std::uint8_t* e = voice->block.data() + EffectSelect;
        const int select = std::min<int>(e[0], 32);
        effect->setText(select == 0 ? QString("Off")
                                    : QString("%1, balance %2, level %3, parameters %4 %5 %6")
                                          .arg(Effects[select])
                                          .arg(e[1])
                                          .arg(e[2])
                                          .arg(e[4])
                                          .arg(e[5])
                                          .arg(e[6]));
    } else {
        effect->setText("Off");
    }

    // The recording bred toward, beside the audition.
    if (voice->target) {
        targetTitle->setText(QString("Target: %1").arg(QString::fromStdString(voice->targetName)));
        const fm::NoteAnalysis& t = voice->target->analysis;
        targetText->setText(QString("Peak %1 dBFS, loudness %2 LUFS")
                                .arg(t.peakDbfs, 0, 'f', 1)
                                .arg(t.loudnessLufs, 0, 'f', 1));
        target->SetPicture(voice->target);
        targetColumn->show();
    } else {
        target->SetPicture(nullptr);
        targetColumn->hide();
    }

    // The audition: at once when kept, else later.
    auditionText->clear();
    // Cleared before asking, so the previous voice's picture and measures do not stand under the
    // new name while the renderer works.
    audition->SetPicture(nullptr);
    // A kept picture is returned and shown before ShowVoice ends, so AuditionShown may be emitted
    // during the call; null means that it will come through Ready.
    if (auto picture = renderer.Request(voice->block, note))
        ShowAudition(std::move(picture));
}

void OVoicePanel::ShowAudition(std::shared_ptr<const OAuditionPicture> picture) {
    // Pictures are matched by the block's bytes, not by name or individual, so one made for an
    // identical block is accepted.
    if (!shown || picture->block != shown->block)
        return;  // a voice the panel has left
    const fm::NoteAnalysis& a = picture->analysis;
    auditionText->setText(a.Silent() ? QString::fromUtf8(SilentVoiceText)
                                     : QString("Peak %1 dBFS, loudness %2 LUFS")
                                           .arg(a.peakDbfs, 0, 'f', 1)
                                           .arg(a.loudnessLufs, 0, 'f', 1));
    // Moved only now, because the measures above are read through a reference into the picture.
    audition->SetPicture(std::move(picture));
    // Sent last, so that whoever listens finds the picture and its text already in place.
    emit AuditionShown();
}
