// Editing the current voice byte by byte, as the voice panel asks for it: the bytes offered and
// their ranges, one undo step per edit that restores the population file byte for byte, the
// voice sent again without a backlog while edits come quickly, the panel's editor, and the
// envelope points dragged on the panel's curves.

#include <QApplication>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>
#include <set>

#include "app/main_window.h"
#include "app/profile.h"
#include "fm/voice_display.h"
#include "genetics/voice.h"
#include "population_window/new_open.h"
#include "population_window/tests/window_fixture.h"
#include "population_window/undo_step.h"
#include "population_window/voice_edit.h"
#include "testing/test_midi_device.h"
#include "voice_panel/voice_panel.h"
#include "voice_panel/voice_pictures.h"

using fixture::Rig;

namespace {

const GeneRecord* GeneAt(std::uint16_t position) {
    for (const GeneRecord* gene = GeneTable(); gene->byteIndex != GeneRecord::EndOfTable; ++gene)
        if (gene->byteIndex == position)
            return gene;
    return nullptr;
}

bool InNameField(std::uint16_t position) {
    return position >= VoiceNameStart && position < VoiceNameStart + VoiceNameLength;
}

// Another value in the byte's range than `old`.
std::uint8_t OtherValue(const OEditableByte& byte, std::uint8_t old) {
    return static_cast<std::uint8_t>(old < byte.maxValue ? old + 1 : byte.minValue);
}

// A window with an evolved population (voices of every kind), its file saved in `folder`.
OChild* EvolvedChild(Rig& rig, const QTemporaryDir& folder, const QString& name) {
    OChild* child = InitChild(rig.client, QString());
    SeedRandom(5);
    child->CmEvolve();
    if (!fixture::Settled(child))
        return nullptr;
    child->SelectCell(1, 2);
    child->Document().SetFileName(folder.filePath(name));
    if (!child->Save())
        return nullptr;
    rig.TakeSent();
    return child;
}

// Op1's envelope bytes (message 4, the last operator block) and the values the drag tests start
// from: every point of its curve on the axis.
constexpr std::uint16_t Op1Ar = 152, Op1D1r = 153, Op1D2r = 154, Op1Rr = 155, Op1D1l = 156;
// Rate scaling 0, OUT 90, the reverb off: the release's end is on the axis.
constexpr std::pair<std::uint16_t, std::uint8_t> Op1Envelope[] = {
    {Op1Ar, 12},  {Op1D1r, 14}, {Op1D2r, 6}, {Op1Rr, 8},
    {Op1D1l, 10}, {158, 0},     {162, 90},   {102, 0}};

// The current voice with op1's envelope as the drag tests start from.
void SetOp1Envelope(OChild* child) {
    for (auto [position, value] : Op1Envelope)
        child->Current().data[position] = value;
    FixVoiceChecksums(child->Current().data.data());
}

// A panel that shows the rig's active window's voice and asks it for the edits and locks, as
// the main window connects them.
struct PanelRig {
    OVoicePanel panel;
    fm::NoteSpec note{60, 100, 0.8, 0.5};

    PanelRig(Rig& rig, OChild* child) {
        panel.resize(420, 900);
        panel.show();
        QObject::connect(&rig.client, &OClient::ShownVoiceChanged, &panel,
                         [this, child] { panel.ShowVoice(child->ShownVoice(), note); });
        QObject::connect(&panel, &OVoicePanel::EditsRequested, &rig.client,
                         &OClient::EditShownVoiceBytes);
        panel.ShowVoice(child->ShownVoice(), note);
    }

    // Where operator `op`'s point would be drawn for the current voice with `changes` made.
    QPointF PointFor(OChild* child, int op, fm::display::EnvelopeHandle handle,
                     const std::vector<OByteEdit>& changes) {
        std::vector<std::uint8_t> block = child->Current().data;
        for (const OByteEdit& change : changes)
            block[change.position] = change.value;
        const fm::VoiceParameters v = fm::DecodeVoice(block.data(), block.size());
        const OEnvelopeView* view = panel.EnvelopeOf(op);
        const auto point =
            fm::display::HandlePoint(fm::display::Envelope(v.op[std::size_t(op - 1)], note.key,
                                                           note.heldSeconds, v.reverbRate),
                                     handle);
        return point ? view->PixelAt(*point) : QPointF(-1000, -1000);
    }

    // Press on the point, move to `to` in a few steps, let go.
    void Drag(int op, QPointF from, QPointF to) {
        OEnvelopeView* view = panel.EnvelopeOf(op);
        QTest::mousePress(view, Qt::LeftButton, {}, from.toPoint());
        for (double share : {0.3, 0.6, 1.0})
            QTest::mouseMove(view, (from + (to - from) * share).toPoint());
        QTest::mouseRelease(view, Qt::LeftButton, {}, to.toPoint());
    }
};

// The population file as a save writes it now.
QByteArray Saved(OChild* child) {
    const QString why = child->Document().Save(child->Document().FileName());
    return why.isEmpty() ? fixture::ReadAll(child->Document().FileName()) : QByteArray();
}

}  // namespace

class VoiceEditTest : public QObject {
    Q_OBJECT

    QTemporaryDir folder;

private slots:
    void initTestCase() {
        UseTestMidiDevice();
        TestMidiDevice::Instance().Reset();
        SetSettingsFile(folder.filePath(QStringLiteral("mutara.ini")).toStdString());
    }
    void cleanupTestCase() { SetSettingsFile(""); }
    void init() {
        TestMidiDevice::Instance().SetFaults({});
        TestMidiDevice::Instance().ClearSentMessages();
    }

    // Every gene that has a range is offered once, with the gene's range, the name field
    // aside; no fixed byte is.
    void everyRangedGeneIsOffered() {
        std::set<std::uint16_t> offered;
        std::set<std::string> labels;
        for (const OEditableByte& byte : EditableVoiceBytes()) {
            QVERIFY2(offered.insert(byte.position).second, byte.Label().c_str());
            QVERIFY2(labels.insert(byte.Label()).second, byte.Label().c_str());
            const GeneRecord* gene = GeneAt(byte.position);
            QVERIFY(gene != nullptr);
            QCOMPARE(byte.minValue, int(gene->minValue));
            QCOMPARE(byte.maxValue, int(gene->maxValue));
        }
        for (const GeneRecord* gene = GeneTable(); gene->byteIndex != GeneRecord::EndOfTable;
             ++gene) {
            const bool ranged = gene->minValue < gene->maxValue && !InNameField(gene->byteIndex);
            QVERIFY2(offered.count(gene->byteIndex) == (ranged ? 1u : 0u),
                     qPrintable(QString::number(gene->byteIndex)));
        }
    }

    // The operators' bytes lie in the slot order op4, op2, op3, op1; each is named after its
    // operator and belongs to the part that locks it.
    void bytesAreNamedAfterTheirOperators_data() {
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("part");
        QTest::newRow("op4 attack") << 113 << "OP4 AR"
                                    << "op4.envelope";
        QTest::newRow("op2 output level") << 136 << "OP2 OUT"
                                          << "op2.level";
        QTest::newRow("op1 detune") << 164 << "OP1 DET"
                                    << "op1.frequency";
        QTest::newRow("op3 waveform") << 95 << "OP3 OSW"
                                      << "op3.waveform";
        QTest::newRow("op4 fixed mode") << 82 << "OP4 FIX"
                                        << "op4.frequency";
        QTest::newRow("op1 fixed-range mode") << 61 << "OP1 FIXRM"
                                              << "op1.frequency";
        QTest::newRow("op1 EG shift") << 101 << "OP1 EGSFT"
                                      << "op1.envelope";
        QTest::newRow("algorithm") << 165 << "ALGORITHM"
                                   << "algorithm";
        QTest::newRow("feedback") << 166 << "FEEDBACK"
                                  << "algorithm";
        QTest::newRow("LFO speed") << 167 << "LFO SPEED"
                                   << "lfo";
        QTest::newRow("transpose") << 175 << "TRANSPOSE"
                                   << "transpose";
        QTest::newRow("pitch EG level 3") << 205 << "PEG L3"
                                          << "pitch-envelope";
        QTest::newRow("effect select") << 16 << "EFFECT"
                                       << "";
    }
    void bytesAreNamedAfterTheirOperators() {
        QFETCH(int, position);
        QFETCH(QString, label);
        QFETCH(QString, part);
        const std::optional<OEditableByte> byte =
            FindEditableVoiceByte(static_cast<std::uint16_t>(position));
        QVERIFY(byte.has_value());
        QCOMPARE(QString::fromStdString(byte->Label()), label);
        QCOMPARE(QString::fromStdString(byte->part), part);
    }

    // Each kind of byte: the edit is one step named after the parameter, marks the population
    // changed and sends the voice; undo gives back the file byte for byte, redo the edited one.
    void editUndoesAndRedoesExactly_data() {
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("step");
        QTest::newRow("operator byte of message 4") << 136 << "Edit OP2 OUT";
        QTest::newRow("operator byte of message 3") << 95 << "Edit OP3 OSW";
        QTest::newRow("voice-wide byte") << 165 << "Edit ALGORITHM";
        QTest::newRow("voice-wide byte of message 1") << 17 << "Edit EFFECT BALANCE";
    }
    void editUndoesAndRedoesExactly() {
        QFETCH(int, position);
        QFETCH(QString, step);
        Rig rig;
        OChild* child = EvolvedChild(rig, folder, QStringLiteral("edit-%1.mtr").arg(position));
        QVERIFY(child != nullptr);
        const QByteArray original = fixture::ReadAll(child->Document().FileName());
        QVERIFY(!original.isEmpty());
        QVERIFY(!child->Document().Modified());
        const auto where = static_cast<std::uint16_t>(position);
        const std::uint8_t old = child->Current().data[where];
        const std::uint8_t value = OtherValue(*FindEditableVoiceByte(where), old);
        const int steps = child->UndoStack().count();

        child->EditVoiceByte(where, value);
        QCOMPARE(int(child->Current().data[where]), int(value));
        QCOMPARE(child->UndoStack().count(), steps + 1);
        QCOMPARE(child->UndoStack().undoText(), step);
        QVERIFY(child->Document().Modified());
        const QString sent = fixture::VoiceMessages(rig.TakeSent(), child->Current().data);
        QVERIFY2(sent.isEmpty(), qPrintable(sent));

        const QByteArray edited = Saved(child);
        QVERIFY(!edited.isEmpty());
        QVERIFY(edited != original);
        child->CmUndo();
        QCOMPARE(int(child->Current().data[where]), int(old));
        QCOMPARE(Saved(child), original);
        child->CmRedo();
        QCOMPARE(int(child->Current().data[where]), int(value));
        QCOMPARE(Saved(child), edited);
    }

    // What the voice may not take, a byte not offered, a dead or a damaged voice: nothing
    // changes, no step, nothing sent.
    void editsOutsideTheRangeAreRefused_data() {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("voice");                        // "alive", "dead" or "damaged"
        QTest::newRow("above the range") << 155 << 16 << "alive";  // OP1 RR, 1-15
        QTest::newRow("below the range") << 155 << 0 << "alive";
        QTest::newRow("above a 0-1 range") << 171 << 2 << "alive";  // LFO SYNC
        QTest::newRow("fixed byte") << 182 << 1 << "alive";
        QTest::newRow("name field") << 190 << 65 << "alive";
        QTest::newRow("checksum") << 206 << 1 << "alive";
        QTest::newRow("beyond the block") << 208 << 0 << "alive";
        QTest::newRow("dead voice") << 136 << 50 << "dead";
        QTest::newRow("damaged voice") << 136 << 50 << "damaged";
    }
    void editsOutsideTheRangeAreRefused() {
        QFETCH(int, position);
        QFETCH(int, value);
        QFETCH(QString, voice);
        Rig rig;
        OChild* child = EvolvedChild(rig, folder, QStringLiteral("refused.mtr"));
        QVERIFY(child != nullptr);
        if (voice == "dead")
            child->CmKill();
        if (voice == "damaged")
            child->Current().data[0] = 0x00;  // no F0 at the start of message 1
        if (voice != "alive")
            QVERIFY(child->Current().data[136] != value);
        rig.TakeSent();
        const QByteArray before = fixture::FileBytes(child->Document().population);
        const int steps = child->UndoStack().count();
        child->EditVoiceByte(static_cast<std::uint16_t>(position),
                             static_cast<std::uint8_t>(value));
        QCOMPARE(fixture::FileBytes(child->Document().population), before);
        QCOMPARE(child->UndoStack().count(), steps);
        QVERIFY(rig.TakeSent().empty());
    }

    // Edits while a voice is on the cable: nothing more goes out until it is done, then only
    // the voice of the last value; the run of edits of one byte is one step.
    void quickEditsSendTheLastValue() {
        Rig rig;
        OChild* child = EvolvedChild(rig, folder, QStringLiteral("quick.mtr"));
        QVERIFY(child != nullptr);
        constexpr std::uint16_t Out = 136;  // OP2 OUT, 0-99
        const std::uint8_t old = child->Current().data[Out];
        const int steps = child->UndoStack().count();

        TestMidiDevice::Instance().SetFaults({.withholdDone = true});
        child->EditVoiceByte(Out, old == 10 ? 11 : 10);  // its first message awaits its notice
        const std::vector<std::uint8_t> first = child->Current().data;
        QCOMPARE(TestMidiDevice::Instance().SentMessages().size(), std::size_t(1));
        for (std::uint8_t value : {20, 30, 40, 50}) {
            child->EditVoiceByte(Out, value);
            QCoreApplication::processEvents();
            QCOMPARE(TestMidiDevice::Instance().SentMessages().size(), std::size_t(1));
        }
        TestMidiDevice::Instance().SetFaults({});
        TestMidiDevice::Instance().ReleaseWithheldNotices();
        fixture::Messages sent = rig.TakeSent();
        QCOMPARE(sent.size(), std::size_t(8));
        const fixture::Messages firstVoice(sent.begin(), sent.begin() + 4);
        const fixture::Messages lastVoice(sent.begin() + 4, sent.end());
        QString fault = fixture::VoiceMessages(firstVoice, first);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QCOMPARE(int(child->Current().data[Out]), 50);
        fault = fixture::VoiceMessages(lastVoice, child->Current().data);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));

        QCOMPARE(child->UndoStack().count(), steps + 1);
        child->CmUndo();
        QCOMPARE(int(child->Current().data[Out]), int(old));
        child->CmRedo();
        QCOMPARE(int(child->Current().data[Out]), 50);
    }

    // Edits join only when they are of one byte and follow each other closely.
    void stepsJoinOnlyForOneByteInQuickSuccession() {
        Rig rig;
        OChild* child = EvolvedChild(rig, folder, QStringLiteral("join.mtr"));
        QVERIFY(child != nullptr);
        const int steps = child->UndoStack().count();
        const std::uint8_t algorithm = child->Current().data[165];
        child->EditVoiceByte(136, 60);
        child->EditVoiceByte(165, static_cast<std::uint8_t>((algorithm + 1) % 8));
        QCOMPARE(child->UndoStack().count(), steps + 2);
        QTest::qWait(int(OPopulationStep::MergeWindow.count()) + 200);
        child->EditVoiceByte(165, static_cast<std::uint8_t>((algorithm + 2) % 8));
        QCOMPARE(child->UndoStack().count(), steps + 3);
        child->CmUndo();
        QCOMPARE(int(child->Current().data[165]), (algorithm + 1) % 8);
        child->CmUndo();
        QCOMPARE(int(child->Current().data[165]), int(algorithm));
        QCOMPARE(int(child->Current().data[136]), 60);
        rig.TakeSent();
    }

    // A point of an envelope curve dragged to where other values of its bytes put it: those
    // bytes take those values, as one step named after them that marks the population
    // changed; its undo gives back the file byte for byte.
    void envelopePointsDragTheirBytes_data() {
        QTest::addColumn<int>("handle");
        QTest::addColumn<QList<int>>("positions");
        QTest::addColumn<QList<int>>("values");
        QTest::addColumn<QString>("step");
        using H = fm::display::EnvelopeHandle;
        // Values whose points lie pixels apart from their neighbours' on the panel's curve;
        // D1L 7 (24 dB) lies on a whole pixel.
        QTest::newRow("attack slower")
            << int(H::Attack) << QList<int>{Op1Ar} << QList<int>{10} << "Edit OP1 AR";
        QTest::newRow("attack much slower")
            << int(H::Attack) << QList<int>{Op1Ar} << QList<int>{8} << "Edit OP1 AR";
        QTest::newRow("decay 1 end, rate and level")
            << int(H::Decay1) << QList<int>{Op1D1l, Op1D1r} << QList<int>{7, 12}
            << "Edit OP1 D1L, OP1 D1R";
        QTest::newRow("decay 1 level, its rate kept")
            << int(H::Decay1) << QList<int>{Op1D1l, Op1D1r} << QList<int>{7, 14}
            << "Edit OP1 D1L, OP1 D1R";
        QTest::newRow("level at key-off")
            << int(H::Decay2) << QList<int>{Op1D2r} << QList<int>{14} << "Edit OP1 D2R";
        QTest::newRow("release end")
            << int(H::Release) << QList<int>{Op1Rr} << QList<int>{7} << "Edit OP1 RR";
    }
    void envelopePointsDragTheirBytes() {
        QFETCH(int, handle);
        QFETCH(QList<int>, positions);
        QFETCH(QList<int>, values);
        QFETCH(QString, step);
        Rig rig;
        OChild* child = EvolvedChild(rig, folder, QStringLiteral("drag-%1.mtr").arg(handle));
        QVERIFY(child != nullptr);
        SetOp1Envelope(child);
        QVERIFY(child->Save());
        const QByteArray original = fixture::ReadAll(child->Document().FileName());
        PanelRig panel(rig, child);
        const auto which = static_cast<fm::display::EnvelopeHandle>(handle);
        const std::optional<QPointF> from = panel.panel.EnvelopeOf(1)->HandlePixel(which);
        QVERIFY(from.has_value());
        std::vector<OByteEdit> target;
        for (int i = 0; i < positions.size(); ++i)
            target.push_back({std::uint16_t(positions[i]), std::uint8_t(values[i])});
        const QPointF to = panel.PointFor(child, 1, which, target);
        const int steps = child->UndoStack().count();
        const std::vector<std::uint8_t> before = child->Current().data;

        panel.Drag(1, *from, to);
        for (const OByteEdit& edit : target)
            QCOMPARE(int(child->Current().data[edit.position]), int(edit.value));
        // No other parameter moved.
        for (const OEditableByte& byte : EditableVoiceBytes())
            if (!positions.contains(byte.position))
                QCOMPARE(int(child->Current().data[byte.position]), int(before[byte.position]));
        QCOMPARE(child->UndoStack().count(), steps + 1);
        QCOMPARE(child->UndoStack().undoText(), step);
        QVERIFY(child->Document().Modified());
        // The panel shows the voice as it is now.
        const std::optional<QPointF> shown = panel.panel.EnvelopeOf(1)->HandlePixel(which);
        QVERIFY(shown.has_value());
        QCOMPARE(*shown, panel.PointFor(child, 1, which, {}));

        child->CmUndo();
        QCOMPARE(Saved(child), original);
        child->Document().SetModified(false);
    }

    // A locked envelope's points stay where they are: nothing changes, no step.
    void lockedEnvelopePointsStay() {
        Rig rig;
        OChild* child = EvolvedChild(rig, folder, QStringLiteral("drag-locked.mtr"));
        QVERIFY(child != nullptr);
        SetOp1Envelope(child);
        child->Document().population.options.locks.set(
            voice_parts::OperatorPartIndex(1, voice_parts::Envelope));
        PanelRig panel(rig, child);
        QVERIFY(!panel.panel.EnvelopeOf(1)->Movable());
        QVERIFY(panel.panel.EnvelopeOf(2)->Movable());
        const QByteArray before = fixture::FileBytes(child->Document().population);
        const int steps = child->UndoStack().count();
        using H = fm::display::EnvelopeHandle;
        for (H handle : {H::Attack, H::Decay1, H::Release}) {
            const std::optional<QPointF> from = panel.panel.EnvelopeOf(1)->HandlePixel(handle);
            QVERIFY(from.has_value());
            panel.Drag(1, *from, *from + QPointF(15, 6));
        }
        QCOMPARE(fixture::FileBytes(child->Document().population), before);
        QCOMPARE(child->UndoStack().count(), steps);
        child->Document().SetModified(false);
    }

    // While a voice is on the cable, a drag sends nothing more until it is done, then the voice
    // of where the point was let go; the drag is one step.
    void draggingSendsTheLastValue() {
        Rig rig;
        OChild* child = EvolvedChild(rig, folder, QStringLiteral("drag-send.mtr"));
        QVERIFY(child != nullptr);
        SetOp1Envelope(child);
        PanelRig panel(rig, child);
        rig.TakeSent();
        const int steps = child->UndoStack().count();
        OEnvelopeView* view = panel.panel.EnvelopeOf(1);
        using H = fm::display::EnvelopeHandle;
        const QPointF from = *view->HandlePixel(H::Attack);

        TestMidiDevice::Instance().SetFaults({.withholdDone = true});
        QTest::mousePress(view, Qt::LeftButton, {}, from.toPoint());
        for (int value : {11, 10, 9, 8}) {
            QTest::mouseMove(
                view,
                panel.PointFor(child, 1, H::Attack, {{Op1Ar, std::uint8_t(value)}}).toPoint());
            QCoreApplication::processEvents();
            QCOMPARE(int(child->Current().data[Op1Ar]), value);
        }
        QTest::mouseRelease(view, Qt::LeftButton, {},
                            panel.PointFor(child, 1, H::Attack, {}).toPoint());
        QCOMPARE(TestMidiDevice::Instance().SentMessages().size(), std::size_t(1));
        TestMidiDevice::Instance().SetFaults({});
        TestMidiDevice::Instance().ReleaseWithheldNotices();
        const fixture::Messages sent = rig.TakeSent();
        QCOMPARE(sent.size(), std::size_t(8));  // the first value's voice, then the last's
        const QString fault = fixture::VoiceMessages(
            fixture::Messages(sent.begin() + 4, sent.end()), child->Current().data);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QCOMPARE(int(child->Current().data[Op1Ar]), 8);
        QCOMPARE(child->UndoStack().count(), steps + 1);
        child->Document().SetModified(false);
    }

    // The panel: a spin box over each offered byte's range, an edit through it goes to the
    // active window, a locked part keeps its lock mark and still takes edits, and a dead or a
    // damaged voice has no editor.
    void panelEditsTheActiveWindowsVoice() {
        OMainWindow window;
        window.client->SetPopulationWindowHooks(PopulationWindowHooks());
        window.show();
        QApplication::setActiveWindow(&window);
        window.CmVoicePanel();
        OVoicePanel* panel = window.VoicePanel();
        window.Action(Cmd::FileNew)->trigger();
        auto* child = dynamic_cast<OChild*>(window.client->ActiveChild());
        QVERIFY(child != nullptr);
        SeedRandom(3);
        child->CmEvolve();
        QVERIFY(fixture::Settled(child));
        child->SelectCell(2, 3);
        QVERIFY(panel->Editor()->isVisible());

        for (const GeneRecord* gene = GeneTable(); gene->byteIndex != GeneRecord::EndOfTable;
             ++gene) {
            QSpinBox* spin = panel->EditorSpinBox(gene->byteIndex);
            if (gene->minValue == gene->maxValue || InNameField(gene->byteIndex)) {
                QVERIFY(spin == nullptr);
                continue;
            }
            QVERIFY(spin != nullptr);
            QCOMPARE(spin->minimum(), int(gene->minValue));
            QCOMPARE(spin->maximum(), int(gene->maxValue));
            QCOMPARE(spin->value(), int(child->Current().data[gene->byteIndex]));
        }

        // Locked: the mark beside the byte, the tooltip says so, the edit goes through.
        child->Document().population.options.locks.set(
            voice_parts::OperatorPartIndex(2, voice_parts::Level));
        child->UpdateLocksDisplay();
        QVERIFY(panel->EditorLockMark(136)->isVisible());
        QVERIFY(!panel->EditorLockMark(165)->isVisible());
        QVERIFY(panel->EditorSpinBox(136)->toolTip().contains("evolve keeps the locked value"));
        QSpinBox* out = panel->EditorSpinBox(136);
        const int value = out->value() == 99 ? 98 : out->value() + 1;
        out->setValue(value);
        QCOMPARE(int(child->Current().data[136]), value);
        QCOMPARE(child->UndoStack().undoText(), QString("Edit OP2 OUT"));
        child->CmUndo();  // the panel follows the voice
        QCOMPARE(out->value(), int(child->Current().data[136]));
        QVERIFY(out->value() != value);

        child->CmKill();
        QVERIFY(!panel->Editor()->isVisible());
        child->CmUndo();
        QVERIFY(panel->Editor()->isVisible());
        child->Current().data[0] = 0x00;  // damaged: no F0 at the start of message 1
        child->SelectCell(2, 3);
        QVERIFY(!panel->Editor()->isVisible());
        child->Document().SetModified(false);
    }
};

QTEST_MAIN(VoiceEditTest)
#include "voice_edit_test.moc"
