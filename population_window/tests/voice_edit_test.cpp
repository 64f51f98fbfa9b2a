// Editing the current voice byte by byte, as the voice panel asks for it: the bytes offered and
// their ranges, one undo step per edit that restores the population file byte for byte, the
// voice sent again without a backlog while edits come quickly, and the panel's editor.

#include <QApplication>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>
#include <set>

#include "app/main_window.h"
#include "app/profile.h"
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
