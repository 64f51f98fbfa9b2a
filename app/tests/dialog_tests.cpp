// The setup dialogs and the About box: how the genetics dialog shows, converts and clamps its
// values; which devices the MIDI setup dialog lists, with which item data and preselection;
// the About box's geometry and its shadowed text.

#include <tuple>

#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>

#include "app/about_dialog.h"
#include "app/genetics_setup_dialog.h"
#include "app/midi_setup_dialog.h"
#include "platform/builtin/builtin_midi_device.h"
#include "testing/test_midi_device.h"

// Makes the vector known to Qt's meta-type system, so that a test table can hold it in a column
// and QFETCH can read it back by type.
Q_DECLARE_METATYPE(std::vector<TestMidiDevice::OutputDevice>)

namespace {

using Entries = QList<QPair<QString, int>>;  // text and item data of each list entry

// Reads the list in display order. An entry without item data would read as 0, because `toInt()`
// turns an invalid variant into 0, so it would look the same as device 0.
Entries EntriesOf(const QComboBox* list) {
    Entries entries;
    for (int i = 0; i < list->count(); ++i)
        entries.append({list->itemText(i), list->itemData(i).toInt()});
    return entries;
}

// The text of the label or check box in the same row of the grid as `widget`, `step` columns
// to its right (-1: to its left); empty when there is none.
QString TextBeside(QWidget* widget, int step) {
    // The widget needs a parent. The cast gives null when the parent has no layout or one of
    // another kind, and the caller then gets the empty text.
    auto* grid = qobject_cast<QGridLayout*>(widget->parentWidget()->layout());
    if (grid == nullptr)
        return {};
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    // Fills `row` and `column` with the widget's first cell. `step` counts from there, and
    // `itemAtPosition` gives null for a cell that holds nothing.
    grid->getItemPosition(grid->indexOf(widget), &row, &column, &rowSpan, &columnSpan);
    QLayoutItem* item = grid->itemAtPosition(row, column + step);
    QWidget* neighbour = item != nullptr ? item->widget() : nullptr;
    // Check boxes count as well as labels, because the threshold edit is named by the "Auto
    // Evolve" check box to its left, not by a label.
    if (auto* label = qobject_cast<QLabel*>(neighbour))
        return label->text();
    if (auto* box = qobject_cast<QCheckBox*>(neighbour))
        return box->text();
    return {};
}

}  // namespace

// Qt Test runs the private slots as tests, calling a slot once for each row of the slot of the
// same name ending in `_data`. Each test builds its own dialog and mostly works through its public
// widgets, finding the buttons by object name. The MIDI device registration is state shared by the
// whole process, so a test that replaces it has to put it back before it ends.
class DialogTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once, before the first test. `init` does not repeat this call, so a test that switches
    // to no MIDI system must switch back itself.
    void initTestCase() { UseTestMidiDevice(); }
    // Runs before every test and every data row, so that device lists set by one row do not reach
    // the next.
    void init() { TestMidiDevice::Instance().Reset(); }

    // Genetics setup: the values as the dialog shows them.
    void geneticsShowsRatesInPercentWithTwoDecimals_data() {
        // Rates are whole hundredths of a percent: 150 stands for 1.50 %. The column is an int,
        // and the test narrows it.
        QTest::addColumn<int>("rate");
        QTest::addColumn<QString>("text");
        QTest::newRow("5000") << 5000 << "50.00";
        QTest::newRow("100") << 100 << "1.00";
        QTest::newRow("150") << 150 << "1.50";
        QTest::newRow("0") << 0 << "0.00";
        QTest::newRow("10000") << 10000 << "100.00";
        // Above 100 %, yet shown as it is: the limits apply on OK, not on display.
        QTest::newRow("20000 from the file") << 20000 << "200.00";
        // The smallest 16-bit value, which makes the longest text a rate can have, seven
        // characters.
        QTest::newRow("most negative") << -32768 << "-327.68";
    }
    void geneticsShowsRatesInPercentWithTwoDecimals() {
        QFETCH(int, rate);
        QFETCH(QString, text);
        // All rows fit 16 bits, so the cast loses nothing. The same value goes into all three
        // rates, so each row checks three edits.
        const auto r = static_cast<std::int16_t>(rate);
        OGeneticsSetupDialog dialog(nullptr, r, r, r, 0, 8);
        QCOMPARE(dialog.crossoverEdit->text(), text);
        QCOMPARE(dialog.mutationEdit->text(), text);
        QCOMPARE(dialog.transpositionEdit->text(), text);
    }

    void geneticsDialogControls() {
        // The numbers are, in order, crossover, mutation, transposition, auto evolve and its
        // threshold. Auto evolve is 0 here, so the box starts unchecked and the threshold edit
        // disabled, though it still shows its 8.
        OGeneticsSetupDialog dialog(nullptr, 5000, 100, 100, 0, 8);
        QCOMPARE(dialog.windowTitle(), QString("Genetics Setup"));
        QCOMPARE(dialog.autoEvolveCheck->text(), QString("Auto Evolve   when"));
        QVERIFY(!dialog.autoEvolveCheck->isChecked());
        QVERIFY(!dialog.aeWhenEdit->isEnabled());
        QCOMPARE(dialog.aeWhenEdit->text(), QString("8"));
        // Each edit sits between the text that names it and the unit of what it holds.
        const std::tuple<QWidget*, QString, QString> lines[] = {
            {dialog.crossoverEdit, "Crossover ratio", "%"},
            {dialog.mutationEdit, "Mutation rate", "%"},
            {dialog.transpositionEdit, "Transposition rate", "%"},
            {dialog.aeWhenEdit, "Auto Evolve   when", "voices are dead"},
        };
        // Checks both neighbours in the grid, so a label moved to another row or column fails here
        // even if its text is right.
        for (const auto& [edit, before, after] : lines) {
            QCOMPARE(TextBeside(edit, -1), before);
            QCOMPARE(TextBeside(edit, +1), after);
        }
        // The breeding options below them, the amount between its name and its unit.
        QCOMPARE(dialog.audibleVoicesCheck->text(), QString("New voices must sound"));
        QCOMPARE(dialog.inTuneCheck->text(), QString("Keep voices in tune"));
        QCOMPARE(TextBeside(dialog.mutationAmountSpin, -1), QString("Mutation amount"));
        QCOMPARE(TextBeside(dialog.mutationAmountSpin, +1), QString("%"));
        QVERIFY(!dialog.mutationAmountSpin->toolTip().isEmpty());
        QCOMPARE(dialog.mutationAmountSpin->minimum(), 1);
        QCOMPARE(dialog.mutationAmountSpin->maximum(), 100);
        // The tab order of the resource: 101, 102, 103, 104, 105, then the breeding options
        // 106, 107, 108 below them, OK, Cancel.
        dialog.show();
        // The layout has to have placed the widgets before their positions can be compared.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Both positions are mapped to the dialog, so the comparison holds even if the two widgets
        // have different parents.
        QVERIFY(dialog.audibleVoicesCheck->mapTo(&dialog, QPoint()).y() >
                dialog.aeWhenEdit->mapTo(&dialog, QPoint()).y());
        dialog.autoEvolveCheck->click();  // so that 105 takes part
        QStringList order;
        QWidget* widget = dialog.crossoverEdit;
        // Each round records one widget. The loop's own step moves past the one just recorded, and
        // the inner loop then passes over whatever Tab does not stop at, such as labels. The chain
        // is a ring, so starting at the first edit works wherever that edit stands in it.
        for (int i = 0; i < 10; ++i, widget = widget->nextInFocusChain()) {
            // The spin box's own edit is the box itself to the user.
            while (!(widget->focusPolicy() & Qt::TabFocus) ||
                   qobject_cast<QAbstractSpinBox*>(widget->parentWidget()) != nullptr)
                widget = widget->nextInFocusChain();
            order << widget->objectName();
        }
        // The object names are the control numbers as text; "1" is OK and "2" is Cancel, the names
        // by which the other tests find the buttons. The extra parentheses keep the commas inside
        // the braces from splitting the macro's arguments.
        QCOMPARE(order,
                 (QStringList{"101", "102", "103", "104", "105", "106", "107", "108", "1", "2"}));
        // What can be typed: six characters in a rate, two in the threshold.
        dialog.crossoverEdit->clear();
        // Typed key by key, so that the length limit acts as it does for a user: the seventh
        // character and those after it are dropped.
        QTest::keyClicks(dialog.crossoverEdit, "12.3456789");
        QCOMPARE(dialog.crossoverEdit->text(), QString("12.345"));
        dialog.aeWhenEdit->clear();
        QTest::keyClicks(dialog.aeWhenEdit, "123");
        QCOMPARE(dialog.aeWhenEdit->text(), QString("12"));
    }

    // The breeding options: shown as given, read back on OK, kept as given on Cancel.
    void geneticsBreedingOptions_data() {
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("amount");  // typed into the amount's box
        QTest::addColumn<int>("stored");
        QTest::newRow("OK, 35 typed") << true << "35" << 35;
        QTest::newRow("OK, 1 typed") << true << "1" << 1;
        // The same 35 is typed as in the first row, but the stored amount stays at the 100 the
        // dialog was given.
        QTest::newRow("Cancel") << false << "35" << 100;
    }
    void geneticsBreedingOptions() {
        QFETCH(bool, ok);
        QFETCH(QString, amount);
        QFETCH(int, stored);
        // The two flags start out different, so a mix-up between them would show.
        BreedingOptions given;
        given.audibleVoices = true;
        given.inTune = false;
        given.mutationAmount = 100;
        OGeneticsSetupDialog dialog(nullptr, 5000, 100, 100, 0, 8, given);
        QVERIFY(dialog.audibleVoicesCheck->isChecked());
        QVERIFY(!dialog.inTuneCheck->isChecked());
        QCOMPARE(dialog.mutationAmountSpin->value(), 100);
        // Both boxes are flipped: audible voices goes from true to false, in tune from false to
        // true.
        dialog.audibleVoicesCheck->click();
        dialog.inTuneCheck->click();
        // With the old text selected, the typed digits replace the 100 instead of being added to
        // it.
        dialog.mutationAmountSpin->selectAll();
        QTest::keyClicks(dialog.mutationAmountSpin, amount);
        dialog.findChild<QPushButton*>(ok ? "1" : "2")->click();
        // After OK the flags hold the flipped state, false and true; after Cancel they hold the
        // given one, true and false. That makes the first equal to `!ok` and the second equal to
        // `ok`.
        QCOMPARE(dialog.options.audibleVoices, !ok);
        QCOMPARE(dialog.options.inTune, ok);
        QCOMPARE(dialog.options.mutationAmount, stored);
    }

    void geneticsCheckBoxEnablesTheThreshold() {
        OGeneticsSetupDialog dialog(nullptr, 5000, 100, 100, 1, 8);
        QVERIFY(dialog.autoEvolveCheck->isChecked());
        QVERIFY(dialog.aeWhenEdit->isEnabled());
        dialog.autoEvolveCheck->click();
        QVERIFY(!dialog.aeWhenEdit->isEnabled());
        QCOMPARE(dialog.aeWhenEdit->text(), QString("8"));  // kept while disabled
        dialog.autoEvolveCheck->click();
        QVERIFY(dialog.aeWhenEdit->isEnabled());
    }

    void geneticsOkConvertsAndClampsTheRates_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("stored");
        // The text is read as a number up to the first character that does not fit, times 100, cut
        // to a whole number and held to 0 to 10000. So "1e" reads as 1 and gives 100, "abc" gives
        // 0, and "99.999" becomes 9999.9 and then 9999. "0.29" gives 28 because in binary floating
        // point 0.29 * 100 falls just short of 29. No text is longer than the six characters that
        // OK reads.
        const std::pair<const char*, int> rows[] = {
            {"12.5", 1250}, {"100.01", 10000}, {"-3", 0},        {"500", 10000}, {"1e2", 10000},
            {"0.29", 28},   {"50", 5000},      {"abc", 0},       {"", 0},        {" 7x", 700},
            {"1.005", 100}, {".5", 50},        {"5.", 500},      {"1e", 100},    {"-0.001", 0},
            {"+2", 200},    {"1e-2", 1},       {"99.999", 9999},
        };
        // The text is both the row's name and its value, so a failure report shows what was
        // entered.
        for (const auto& [text, stored] : rows)
            QTest::newRow(text) << text << stored;
    }
    void geneticsOkConvertsAndClampsTheRates() {
        QFETCH(QString, text);
        QFETCH(int, stored);
        OGeneticsSetupDialog dialog(nullptr, 5000, 100, 100, 0, 8);
        dialog.crossoverEdit->setText(text);
        dialog.mutationEdit->setText(text);
        dialog.transpositionEdit->setText(text);
        dialog.findChild<QPushButton*>("1")->click();
        // OK closes the dialog for every text, even one that is no number: bad input is converted,
        // not refused.
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(int{dialog.settings.CrossoverRatio}, stored);
        QCOMPARE(int{dialog.settings.MutationRate}, stored);
        QCOMPARE(int{dialog.settings.TranspositionRate}, stored);
    }

    void geneticsOkClampsTheThresholdAlsoWhenDisabled_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<int>("autoEvolve");
        QTest::addColumn<int>("aeWhen");
        // The threshold is held to 1 to 32. Text that is empty or no number reads as 0 and so ends
        // at 1.
        QTest::newRow("0") << "0" << true << 1 << 1;
        QTest::newRow("99") << "99" << true << 1 << 32;
        QTest::newRow("empty") << "" << true << 1 << 1;
        QTest::newRow("12") << "12" << true << 1 << 12;
        QTest::newRow("-5") << "-5" << true << 1 << 1;
        // Unchecking stores 0 for auto evolve, but the threshold is still read and limited: 40
        // becomes 32.
        QTest::newRow("unchecked, 40") << "40" << false << 0 << 32;
        QTest::newRow("unchecked, x") << "x" << false << 0 << 1;
    }
    void geneticsOkClampsTheThresholdAlsoWhenDisabled() {
        QFETCH(QString, text);
        QFETCH(bool, checked);
        QFETCH(int, autoEvolve);
        QFETCH(int, aeWhen);
        OGeneticsSetupDialog dialog(nullptr, 5000, 100, 100, 0, 8);
        // The dialog opens unchecked, so one click checks it. For the unchecked rows the edit
        // stays disabled, which does not stop `setText`.
        if (checked)
            dialog.autoEvolveCheck->click();
        dialog.aeWhenEdit->setText(text);
        dialog.findChild<QPushButton*>("1")->click();
        QCOMPARE(int{dialog.settings.AutoEvolve}, autoEvolve);
        QCOMPARE(int{dialog.settings.AEWhen}, aeWhen);
    }

    // A value from the settings file wider than what can be typed is shown in full; OK reads
    // only as many characters as can be typed.
    void geneticsOkReadsOnlyWhatCanBeTyped() {
        // All but the transposition rate lie outside what OK would store, and two of the texts are
        // longer than the typing limit.
        OGeneticsSetupDialog dialog(nullptr, -32768, 12345, 5000, 1, 100);
        QCOMPARE(dialog.crossoverEdit->text(), QString("-327.68"));
        QCOMPARE(dialog.mutationEdit->text(), QString("123.45"));
        QCOMPARE(dialog.aeWhenEdit->text(), QString("100"));
        dialog.findChild<QPushButton*>("1")->click();
        QCOMPARE(int{dialog.settings.CrossoverRatio}, 0);    // "-327.6"
        QCOMPARE(int{dialog.settings.MutationRate}, 10000);  // "123.45"
        // This is the value that proves the cut: the whole "100" would have been limited to 32.
        // The two rates above would come out the same with or without it.
        QCOMPARE(int{dialog.settings.AEWhen}, 10);           // "10"
    }

    void geneticsCancelKeepsTheGivenValues() {
        // 20000, -5 and the threshold 0 are all out of range, and OK would store 1 for the 3.
        // Getting them back unchanged shows that Cancel neither converts nor limits anything.
        OGeneticsSetupDialog dialog(nullptr, 20000, -5, 7, 3, 0);
        QVERIFY(dialog.autoEvolveCheck->isChecked());  // any non-zero value shows as checked
        dialog.crossoverEdit->setText("1");
        dialog.aeWhenEdit->setText("5");
        dialog.autoEvolveCheck->click();
        dialog.findChild<QPushButton*>("2")->click();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        const GeneticsSettingsRecord& s = dialog.settings;
        QCOMPARE((QList<int>{s.CrossoverRatio, s.MutationRate, s.TranspositionRate, s.AutoEvolve,
                             s.AEWhen}),
                 (QList<int>{20000, -5, 7, 3, 0}));
    }

    // MIDI setup: the lists from the platform's devices.
    void midiSetupListsTheDevices_data() {
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<std::vector<TestMidiDevice::OutputDevice>>("outputs");
        QTest::addColumn<int>("inputDevice");
        QTest::addColumn<int>("outputDevice");
        QTest::addColumn<Entries>("inputEntries");
        QTest::addColumn<Entries>("outputEntries");
        QTest::addColumn<int>("inputSelected");
        QTest::addColumn<int>("outputSelected");
        // The "selected" columns are positions in the list, the "chosen" ones device numbers. They
        // differ as soon as a device is left out of the list.
        QTest::addColumn<int>("inputChosen");
        QTest::addColumn<int>("outputChosen");
        using O = std::vector<TestMidiDevice::OutputDevice>;
        const O twoPorts{{"Out A", MOD_MIDIPORT}, {"Out B", MOD_MIDIPORT}};
        QTest::newRow("current devices preselected")
            << QStringList{"In A", "In B"} << twoPorts << 1 << 1
            << Entries{{"In A", 0}, {"In B", 1}} << Entries{{"Out A", 0}, {"Out B", 1}} << 1 << 1
            << 1 << 1;
        // -1 stands for no device. The dialog replaces it with the first entry's number as it is
        // built.
        QTest::newRow("none chosen: entry 0 and its number")
            << QStringList{"In A", "In B"} << twoPorts << -1 << -1
            << Entries{{"In A", 0}, {"In B", 1}} << Entries{{"Out A", 0}, {"Out B", 1}} << 0 << 0
            << 0 << 0;
        // Both numbers are out of range: input 4 with one device, and output 2 with two, which is
        // one past the last.
        QTest::newRow("a device that is gone: entry 0")
            << QStringList{"In A"} << twoPorts << 4 << 2 << Entries{{"In A", 0}}
            << Entries{{"Out A", 0}, {"Out B", 1}} << 0 << 0 << 0 << 0;
        // The "None" entry carries -1 as its item data, so choosing it gives no device by the same
        // path as any other entry.
        QTest::newRow("no devices at all: None")
            << QStringList{} << O{} << 0 << 0 << Entries{{"None", -1}} << Entries{{"None", -1}} << 0
            << 0 << -1 << -1;
        // Entries keep the device's number from the full list: "Mapper" is device 4 but the second
        // entry, so it is selected at 1 and chosen as 4.
        QTest::newRow("synthesizers are not offered, the mapper is")
            << QStringList{"In A"}
            << O{{"FM", MOD_FMSYNTH},
                 {"Port", MOD_MIDIPORT},
                 {"Synth", MOD_SYNTH},
                 {"Square", MOD_SQSYNTH},
                 {"Mapper", MOD_MAPPER}}
            << 0 << 4 << Entries{{"In A", 0}} << Entries{{"Port", 1}, {"Mapper", 4}} << 0 << 1 << 0
            << 4;
        // Unlike the case without devices there is no "None" entry here; the list has no current
        // entry, index -1, and the device becomes -1.
        QTest::newRow("only synthesizers: empty list, no device")
            << QStringList{"In A"} << O{{"FM", MOD_FMSYNTH}} << 0 << 0 << Entries{{"In A", 0}}
            << Entries{} << 0 << -1 << 0 << -1;
    }
    void midiSetupListsTheDevices() {
        QFETCH(QStringList, inputs);
        QFETCH(std::vector<TestMidiDevice::OutputDevice>, outputs);
        QFETCH(int, inputDevice);
        QFETCH(int, outputDevice);
        QFETCH(Entries, inputEntries);
        QFETCH(Entries, outputEntries);
        QFETCH(int, inputSelected);
        QFETCH(int, outputSelected);
        QFETCH(int, inputChosen);
        QFETCH(int, outputChosen);
        std::vector<std::string> inputNames;
        for (const QString& name : inputs)
            inputNames.push_back(name.toStdString());
        // The devices must be set before the dialog is built, since the constructor fills the
        // lists and preselects.
        TestMidiDevice::Instance().SetInputDevices(inputNames);
        TestMidiDevice::Instance().SetOutputDevices(outputs);

        OMidiSetupDialog dialog(nullptr, static_cast<std::int16_t>(inputDevice),
                                static_cast<std::int16_t>(outputDevice));
        QCOMPARE(dialog.windowTitle(), QString("Midi setup"));
        QCOMPARE(EntriesOf(dialog.inputList), inputEntries);
        QCOMPARE(EntriesOf(dialog.outputList), outputEntries);
        QCOMPARE(dialog.inputList->currentIndex(), inputSelected);
        QCOMPARE(dialog.outputList->currentIndex(), outputSelected);
        // Checked before OK as well: the constructor alone has already replaced a missing or unset
        // number with that of the preselected entry.
        QCOMPARE(int{dialog.inputDevice}, inputChosen);
        QCOMPARE(int{dialog.outputDevice}, outputChosen);

        // OK takes the selected entries' item data.
        dialog.findChild<QPushButton*>("1")->click();
        QCOMPARE(int{dialog.inputDevice}, inputChosen);
        QCOMPARE(int{dialog.outputDevice}, outputChosen);
    }

    // Without any MIDI system the dialog says so in a line of its own, with what to start; it
    // looks again each time it opens.
    void midiSetupSaysWhenThereIsNoMidiSystem() {
        {
            OMidiSetupDialog dialog(nullptr, 0, 0);
            // `isHidden` is asked because the dialog is not shown: `isVisible` would be false here
            // even for a line meant to appear.
            QVERIFY(dialog.noMidiSystem->isHidden());
        }
        UseNoMidiSystem("no ALSA sequencer; JACK server not running");
        {
            OMidiSetupDialog dialog(nullptr, 0, 0);
            // The line counts as visible only once the window it belongs to is shown.
            dialog.show();
            QVERIFY(dialog.noMidiSystem->isVisible());
            QCOMPARE(dialog.noMidiSystem->text(), QString(OMidiSetupDialog::NoMidiSystemText));
            QVERIFY(dialog.noMidiSystem->text().contains("ALSA sequencer"));
            QVERIFY(dialog.noMidiSystem->text().contains("JACK server"));
            QCOMPARE(EntriesOf(dialog.inputList), (Entries{{"None", -1}}));
            QCOMPARE(EntriesOf(dialog.outputList), (Entries{{"None", -1}}));
        }
        // Puts the test devices back for the tests that follow, and the dialog built next must
        // then hide the line again.
        UseTestMidiDevice();
        OMidiSetupDialog dialog(nullptr, 0, 0);
        QVERIFY(dialog.noMidiSystem->isHidden());
    }

    // The built-in synthesizer stands last in both lists; with no device chosen yet it is the
    // one preselected, with and without a MIDI system, and a choice already made is kept.
    void midiSetupPreselectsTheBuiltInSynthesizer() {
        // Discards whatever it is sent; only its presence in the lists matters here.
        struct Silent final : BuiltinMidiDevice {
            void Take(const std::uint8_t*, std::size_t, std::vector<Message>&) override {}
        } builtin;
        // Registers the address of a local object, so the registration must be withdrawn before
        // this function ends.
        RegisterBuiltinMidiDevice(&builtin);
        {
            OMidiSetupDialog dialog(nullptr, NoDevice, NoDevice);
            // The two default test inputs take numbers 0 and 1, so the synthesizer gets 2, the
            // next free one.
            QCOMPARE(EntriesOf(dialog.inputList),
                     (Entries{{"Test In 1", 0}, {"Test In 2", 1}, {BuiltinSynthesizerName, 2}}));
            QCOMPARE(dialog.inputList->currentIndex(), 2);
            QCOMPARE(dialog.outputList->currentIndex(), 2);
            QCOMPARE(int{dialog.inputDevice}, 2);
            QCOMPARE(int{dialog.outputDevice}, 2);
        }
        {
            // Numbers that name existing devices are kept, although the synthesizer is in the
            // lists too.
            OMidiSetupDialog dialog(nullptr, 1, 0);
            QCOMPARE(int{dialog.inputDevice}, 1);
            QCOMPARE(int{dialog.outputDevice}, 0);
        }
        // Without a MIDI system the synthesizer is the only device, so its number drops from 2 to
        // 0, and it takes the place of "None".
        UseNoMidiSystem("no ALSA sequencer; JACK server not running");
        {
            OMidiSetupDialog dialog(nullptr, NoDevice, NoDevice);
            QCOMPARE(EntriesOf(dialog.inputList), (Entries{{BuiltinSynthesizerName, 0}}));
            QCOMPARE(EntriesOf(dialog.outputList), (Entries{{BuiltinSynthesizerName, 0}}));
            QCOMPARE(int{dialog.inputDevice}, 0);
            QCOMPARE(int{dialog.outputDevice}, 0);
        }
        UseTestMidiDevice();
        // Withdraws the registration while `builtin` still exists; otherwise the registered
        // pointer would outlive it.
        RegisterBuiltinMidiDevice(nullptr);
    }

    void midiSetupOkTakesItemDataNotPosition() {
        // The FM synthesizer is device 0 but is not listed, so positions and numbers are off by
        // one: "Port 1" is at position 0 with number 1, "Port 2" at position 1 with number 2.
        TestMidiDevice::Instance().SetOutputDevices(
            {{"FM", MOD_FMSYNTH}, {"Port 1", MOD_MIDIPORT}, {"Port 2", MOD_MIDIPORT}});
        OMidiSetupDialog dialog(nullptr, 0, 2);
        QCOMPARE(dialog.outputList->currentIndex(), 1);
        dialog.outputList->setCurrentIndex(0);
        dialog.inputList->setCurrentIndex(1);
        QCOMPARE(int{dialog.outputDevice}, 2);  // nothing taken before OK
        dialog.findChild<QPushButton*>("1")->click();
        QCOMPARE(int{dialog.inputDevice}, 1);
        // Position 0 was selected, and the stored number is 1. Storing the position would have
        // given 0.
        QCOMPARE(int{dialog.outputDevice}, 1);
    }

    // About: the window's width, its centring, the OK button on the picture, the text.
    void aboutGeometry() {
        OAboutDialog dialog(nullptr);
        QCOMPARE(dialog.windowTitle(), QString("About Mutara"));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QRect frame = dialog.frameGeometry();
        QCOMPARE(frame.width(), 441);
        const QRect screen = dialog.screen()->geometry();
        // The division drops the half pixel: on a screen 1920 wide the left edge is 1479 / 2 = 739
        // pixels in.
        QCOMPARE(frame.left(), screen.left() + (screen.width() - 441) / 2);
        QCOMPARE(frame.top(), screen.top() + (screen.height() - frame.height()) / 2);
        const QRect button = dialog.okButton->geometry();
        // Adds the width to x because `QRect::right()` gives the last column inside, which is one
        // less.
        QCOMPARE(button.x() + button.width(), 407);
        QCOMPARE(button.y() + button.height(), 217);
        QVERIFY(dialog.okButton->isDefault());
        QVERIFY(QRect(0, 0, 435, 237).contains(button));
        QCOMPARE(QPixmap(OAboutDialog::PicturePath).size(), QSize(435, 237));

        // The grab shows the picture, and in the text column black text over a white copy.
        const QImage shot = dialog.grab().toImage();
        // Brought to the grab's format so that the two pixel values can be compared directly.
        const QImage picture = QImage(OAboutDialog::PicturePath).convertToFormat(shot.format());
        QCOMPARE(shot.pixel(5, 5), picture.pixel(5, 5));
        int black = 0;
        // The area stops short of the picture's right and bottom edges, so the pixel one right and
        // one down exists for every x and y.
        for (int y = 55; y < 110; ++y)
            for (int x = 220; x < 430; ++x)
                if (shot.pixel(x, y) == qRgb(0, 0, 0)) {
                    ++black;
                    // The white copy of a black pixel lies here, unless another black stroke
                    // covers it. Any other colour means the copy is missing or misplaced.
                    const QRgb below = shot.pixel(x + 1, y + 1);
                    QVERIFY2(below == qRgb(0, 0, 0) || below == qRgb(255, 255, 255),
                             qPrintable(QString("at %1, %2").arg(x).arg(y)));
                }
        // Without a minimum, the loop above would also pass if no text had been drawn at all.
        QVERIFY(black > 100);
        // Three lines, each within the picture, beside the OK button.
        const QList<OAboutDialog::TextLine> lines = OAboutDialog::TextLines();
        QCOMPARE(lines.size(), 3);
        const QFontMetrics metrics(OAboutDialog::TextFont());
        for (const OAboutDialog::TextLine& line : lines) {
            // The 1 added here, and to the height below, is room for the white copy, which reaches
            // one pixel further right and down than the black text.
            const int right = OAboutDialog::TextX + 1 + metrics.horizontalAdvance(line.text);
            QVERIFY2(right <= 435, qPrintable(line.text));
            QVERIFY(line.y + 1 + metrics.height() <= button.y());
        }
        // The two literals are joined by the compiler, so the version macro has to be a string
        // literal.
        QCOMPARE(lines[0].text, QString("Mutara " MUTARA_VERSION));
    }

    void shadowTextIsBlackOverAWhiteCopyWithoutABackground() {
        QImage image(120, 30, QImage::Format_RGB32);
        // A grey that is neither of the text's colours, so that each untouched pixel can be told
        // from a drawn one.
        const QRgb grey = qRgb(192, 192, 192);
        image.fill(grey);
        QPainter painter(&image);
        QFont font("DejaVu Sans");
        font.setPixelSize(11);
        // Smoothed glyph edges would blend with the background and give colours other than the
        // three allowed below.
        font.setStyleStrategy(QFont::NoAntialias);
        painter.setFont(font);
        DrawShadowText(painter, 10, 5, "Mutara 0.3");
        // The pen is left black, which callers that go on drawing with the same painter will
        // notice.
        QCOMPARE(painter.pen().color(), QColor(0, 0, 0));
        // Ends the painting before the image is read.
        painter.end();
        int black = 0, white = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                QVERIFY2(p == grey || p == qRgb(0, 0, 0) || p == qRgb(255, 255, 255),
                         "only the two text colours on the untouched background");
                if (p == qRgb(0, 0, 0)) {
                    ++black;
                    // The given point is the text's top left corner, not its baseline: with a
                    // baseline at 5, most of the glyphs would lie above that row.
                    QVERIFY(x >= 10 && y >= 5);
                    // The image is larger than the text needs, so the pixel one right and one down
                    // is still inside it.
                    const QRgb shadow = image.pixel(x + 1, y + 1);
                    QVERIFY(shadow != grey);  // the white copy lies one right and one down
                }
                if (p == qRgb(255, 255, 255)) {
                    ++white;
                    // The white copy starts one pixel right and down of the given point (10, 5),
                    // so at 11 and 6.
                    QVERIFY(x >= 11 && y >= 6);
                }
            }
        // Both counts guard against an empty image, on which every check in the loop would pass.
        QVERIFY(black > 0);
        QVERIFY(white > 0);
    }
};

// Supplies `main` with the application object that widgets need. The class is declared in a source
// file, so its generated meta-object code is included after it.
QTEST_MAIN(DialogTest)
#include "dialog_tests.moc"
