// The population window: construction, selection and navigation, the mouse, kill and evolve
// with auto-evolve, receive and send, activation, and the wait cursor.

#include <QAbstractButton>
#include <QCursor>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QUndoStack>

#include "app/main_window.h"
#include "app/profile.h"
#include "fm/audibility.h"
#include "platform/os/ticks.h"
#include "population_window/tests/grid_pixels.h"
#include "population_window/tests/modal_driver.h"
#include "population_window/tests/window_fixture.h"
#include "testing/test_midi_device.h"

using fixture::Rig;
using pixels::Look;

namespace {

// A new window, evolved once: 32 living individuals of age 0, the same on every run.
OChild* EvolvedWindow(Rig& rig, std::uint16_t seed = 7) {
    OChild* child = InitChild(rig.client, QString());
    SeedRandom(seed);
    child->CmEvolve();
    QTest::qVerify(fixture::Settled(child), "fixture::Settled(child)", "", __FILE__, __LINE__);
    rig.TakeSent();
    return child;
}

QImage Screen(OChild* child) {
    return child->GridView()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The voice block as the instrument receives it: name field "RECEIVED  ", valid checksums.
std::vector<std::uint8_t> InstrumentVoice() {
    OPopulation source;
    SeedRandom(99);
    source.Evolve();
    std::vector<std::uint8_t> voice = source.individuals[0].data;
    PutVoiceName(voice.data(), "RECEIVED");
    FixVoiceChecksums(voice.data());
    return voice;
}

bool IsDumpRequest(const std::vector<std::uint8_t>& message) {
    const std::vector<std::uint8_t> request = {0xF0, 0x43, 0x20, 0x7E, 'L', 'M', ' ', ' ',
                                               '8',  '0',  '7',  '3',  'A', 'E', 0xF7};
    return message == request;
}

}  // namespace

class WindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void newWindow();
    void windowKeepsItsSize();
    void navigation_data();
    void navigation();
    void mouse_data();
    void mouse();
    void killTwice();
    void autoEvolve_data();
    void autoEvolve();
    void evolveOfFullPopulationCountsAsChanged();
    void receive_data();
    void receive();
    void receivedNameIsPrintable();
    void receiveCancelledWithEscape();
    void receiveKeepsTheOrderOfCommands();
    void receiveFailsAtOnceWhenTheInstrumentHasGone();
    void windowClosedWhileReceiving();
    void activation();
    void sendDoesNotWait();
    void heldTabSkipsTheAuditionsBetween();
    void killIsHeardAfterTheAuditionBefore();
    void damagedVoiceIsNotSent();
    void commandTable();
    void keysOfTheMainWindow();
};

void WindowTest::initTestCase() {
    UseTestMidiDevice();
    TestMidiDevice::Instance().Reset();
}

void WindowTest::init() {
    GeneticsSettings = GeneticsSettingsRecord{};
    TestMidiDevice::Instance().ClearSentMessages();
}

void WindowTest::newWindow() {
    Rig rig;
    QVERIFY(rig.opened);
    OChild* child = InitChild(rig.client, QString());
    QVERIFY(child != nullptr);
    QCOMPARE(child->windowTitle(), QStringLiteral("Untitled"));
    QVERIFY(!child->Document().HasFileName());
    QVERIFY(!child->Document().Modified());
    QCOMPARE(child->Document().column, 0);
    QCOMPARE(child->Document().row, 0);
    QCOMPARE(rig.client.subWindowList().size(), 1);
    QCOMPARE(rig.client.ActiveChild(), static_cast<OChildWindow*>(child));
    // Nothing is sendable in a new population.
    QVERIFY(rig.TakeSent().empty());
    QCOMPARE(rig.bar.GenerationText(), QStringLiteral("Gen: 0"));
    QCOMPARE(rig.bar.AgeText(), QString());

    const QImage image = Screen(child);
    QCOMPARE(image.size(), QSize(501, 113));
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 4; ++c) {
            const QString error =
                pixels::CellLooks(image, c, r, c == 0 && r == 0 ? Look::CurrentEmpty : Look::Empty);
            QVERIFY2(error.isEmpty(), qPrintable(error));
        }
    }
}

void WindowTest::windowKeepsItsSize() {
    Rig rig;
    OChild* child = InitChild(rig.client, QString());
    QVERIFY(!(child->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(child->windowFlags() & Qt::WindowMinimizeButtonHint);
    QCOMPARE(child->widget()->size(), QSize(501, 113));
    QCOMPARE(child->widget()->geometry(), child->contentsRect());  // the frame fits the grid
    const QSize outer = child->size();
    QCOMPARE(child->minimumSize(), outer);
    QCOMPARE(child->maximumSize(), outer);
    child->resize(outer + QSize(200, 100));
    QCOMPARE(child->size(), outer);
    QCOMPARE(child->widget()->size(), QSize(501, 113));
    child->showMaximized();
    QCOMPARE(child->widget()->size(), QSize(501, 113));
    child->showNormal();

    // Minimised, it keeps a title bar wide enough for its title and its buttons, and comes
    // back at its own size.
    child->showMinimized();
    QVERIFY(child->isMinimized());
    QVERIFY2(child->width() > child->fontMetrics().horizontalAdvance(child->windowTitle()),
             qPrintable(QStringLiteral("minimised to %1 x %2 pixels")
                            .arg(child->width())
                            .arg(child->height())));
    child->showNormal();
    QCOMPARE(child->size(), outer);
    QCOMPARE(child->widget()->size(), QSize(501, 113));
    QCOMPARE(child->minimumSize(), outer);
    QCOMPARE(child->maximumSize(), outer);
}

void WindowTest::navigation_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("fromColumn");
    QTest::addColumn<int>("fromRow");
    QTest::addColumn<int>("toColumn");
    QTest::addColumn<int>("toRow");
    // clang-format off
    QTest::newRow("Home from (2, 5)")           << Cmd::Home     << 2 << 5 << 0 << 0;
    QTest::newRow("Home at (0, 0) again")       << Cmd::Home     << 0 << 0 << 0 << 0;
    QTest::newRow("Up")                         << Cmd::Up       << 1 << 4 << 1 << 3;
    QTest::newRow("Up at row 0")                << Cmd::Up       << 2 << 0 << 2 << 0;
    QTest::newRow("Down")                       << Cmd::Down     << 3 << 6 << 3 << 7;
    QTest::newRow("Down at row 7")              << Cmd::Down     << 1 << 7 << 1 << 7;
    QTest::newRow("Left")                       << Cmd::Left     << 1 << 2 << 0 << 2;
    QTest::newRow("Left at column 0")           << Cmd::Left     << 0 << 3 << 0 << 3;
    QTest::newRow("Right")                      << Cmd::Right    << 2 << 2 << 3 << 2;
    QTest::newRow("Right at column 3")          << Cmd::Right    << 3 << 5 << 3 << 5;
    QTest::newRow("Next within a row")          << Cmd::Next     << 0 << 1 << 1 << 1;
    QTest::newRow("Next at (3, 2)")             << Cmd::Next     << 3 << 2 << 0 << 3;
    QTest::newRow("Next at (3, 7) wraps")       << Cmd::Next     << 3 << 7 << 0 << 0;
    QTest::newRow("Previous within a row")      << Cmd::Previous << 2 << 6 << 1 << 6;
    QTest::newRow("Previous at (0, 5)")         << Cmd::Previous << 0 << 5 << 3 << 4;
    QTest::newRow("Previous at (0, 0) wraps")   << Cmd::Previous << 0 << 0 << 3 << 7;
    // clang-format on
}

void WindowTest::navigation() {
    QFETCH(int, command);
    QFETCH(int, fromColumn);
    QFETCH(int, fromRow);
    QFETCH(int, toColumn);
    QFETCH(int, toRow);
    Rig rig;
    OChild* child = EvolvedWindow(rig);
    child->SelectCell(fromColumn, fromRow);
    child->Document().population.individuals[static_cast<std::size_t>(toRow * 4 + toColumn)].age =
        5;
    rig.TakeSent();
    rig.bar.ShowAge(77);  // shows whether the command touched the pane
    const QImage before = child->ClientImage();

    QVERIFY(child->HandlesCommand(command));
    child->DispatchCommand(command);

    const bool moves = command == Cmd::Home || fromColumn != toColumn || fromRow != toRow;
    QCOMPARE(int(child->Document().column), toColumn);
    QCOMPARE(int(child->Document().row), toRow);
    const fixture::Messages sent = rig.TakeSent();
    if (!moves) {
        QVERIFY(sent.empty());
        QCOMPARE(rig.bar.AgeText(), QStringLiteral("Age: 77"));
        QCOMPARE(child->ClientImage(), before);
        return;
    }
    // The new current voice went out, and its age shows.
    const QString error = fixture::VoiceMessages(sent, child->Current().data);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(rig.bar.AgeText(), QStringLiteral("Age: 5"));
    // Both cells are drawn already, before any paint event has run.
    QVERIFY(!child->GridView()->Stale());
    const QImage now = child->ClientImage();
    QString look = pixels::CellLooks(now, toColumn, toRow, Look::CurrentSurvivor);
    QVERIFY2(look.isEmpty(), qPrintable(look));
    if (fromColumn != toColumn || fromRow != toRow) {
        look = pixels::CellLooks(now, fromColumn, fromRow, Look::New);
        QVERIFY2(look.isEmpty(), qPrintable(look));
    }
    QCOMPARE(Screen(child), now);
}

void WindowTest::mouse_data() {
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("column");  // -1: the click is ignored
    QTest::addColumn<int>("row");
    // clang-format off
    QTest::newRow("inside (1, 1)")                << QPoint(130, 20)  << int(Qt::LeftButton)  << 0                   << 1  << 1;
    QTest::newRow("corner of four cells")         << QPoint(125, 14)  << int(Qt::LeftButton)  << 0                   << 1  << 1;
    QTest::newRow("last pixel of (0, 0)")         << QPoint(124, 13)  << int(Qt::LeftButton)  << 0                   << 0  << 0;
    QTest::newRow("shared border goes right")     << QPoint(125, 13)  << int(Qt::LeftButton)  << 0                   << 1  << 0;
    QTest::newRow("last cell")                    << QPoint(499, 111) << int(Qt::LeftButton)  << 0                   << 3  << 7;
    QTest::newRow("with Shift and Control")       << QPoint(260, 60)  << int(Qt::LeftButton)  << int(Qt::ShiftModifier | Qt::ControlModifier) << 2 << 4;
    QTest::newRow("right border of column 3")     << QPoint(500, 40)  << int(Qt::LeftButton)  << 0                   << -1 << -1;
    QTest::newRow("bottom border of row 7")       << QPoint(0, 112)   << int(Qt::LeftButton)  << 0                   << -1 << -1;
    QTest::newRow("right button")                 << QPoint(130, 20)  << int(Qt::RightButton) << 0                   << -1 << -1;
    // clang-format on
}

void WindowTest::mouse() {
    QFETCH(QPoint, at);
    QFETCH(int, button);
    QFETCH(int, modifiers);
    QFETCH(int, column);
    QFETCH(int, row);
    Rig rig;
    OChild* child = EvolvedWindow(rig);
    child->SelectCell(3, 3);
    rig.TakeSent();

    QTest::mouseClick(child->GridView(), Qt::MouseButton(button), Qt::KeyboardModifiers(modifiers),
                      at);

    if (column < 0) {
        QCOMPARE(int(child->Document().column), 3);
        QCOMPARE(int(child->Document().row), 3);
        QVERIFY(rig.TakeSent().empty());
        return;
    }
    QCOMPARE(int(child->Document().column), column);
    QCOMPARE(int(child->Document().row), row);
    const QString error = fixture::VoiceMessages(rig.TakeSent(), child->Current().data);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void WindowTest::killTwice() {
    Rig rig;
    OChild* child = EvolvedWindow(rig);
    child->SelectCell(2, 1);
    child->Current().age = 3;
    child->Document().SetModified(false);
    rig.TakeSent();
    const std::vector<std::uint8_t> voice = child->Current().data;

    // The first kill: drawn empty, the age pane empty, the voice sent once more.
    child->DispatchCommand(Cmd::Kill);
    QCOMPARE(child->Current().flags, std::uint16_t(3));
    QVERIFY(child->Document().Modified());
    QCOMPARE(int(child->Document().column), 2);
    QCOMPARE(int(child->Document().row), 1);
    QCOMPARE(rig.bar.AgeText(), QString());
    QString error = fixture::VoiceMessages(rig.TakeSent(), voice);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = pixels::CellLooks(child->ClientImage(), 2, 1, Look::CurrentEmpty);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    // The second: dead for good, nothing sent; still drawn as an empty current cell.
    child->DispatchCommand(Cmd::Kill);
    QCOMPARE(child->Current().flags, std::uint16_t(1));
    QVERIFY(rig.TakeSent().empty());
    error = pixels::CellLooks(Screen(child), 2, 1, Look::CurrentEmpty);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    // Moving away shows it as an empty cell in the normal look.
    child->DispatchCommand(Cmd::Next);
    error = pixels::CellLooks(Screen(child), 2, 1, Look::Empty);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(child->Document().population.generation, std::uint16_t(1));
}

void WindowTest::autoEvolve_data() {
    QTest::addColumn<bool>("fresh");  // a new population, else one evolved once
    QTest::addColumn<int>("autoEvolve");
    QTest::addColumn<int>("aeWhen");
    QTest::addColumn<int>("kills");      // kills of different individuals, in reading order
    QTest::addColumn<int>("evolvesAt");  // the kill that runs the step, 0 for none
    // clang-format off
    QTest::newRow("eighth kill of a full population")  << false << 1 << 8 << 8 << 8;
    QTest::newRow("first kill of a new population")    << true  << 1 << 8 << 1 << 1;
    QTest::newRow("threshold 3")                       << false << 1 << 3 << 4 << 3;
    QTest::newRow("auto-evolve off")                   << false << 0 << 8 << 9 << 0;
    // clang-format on
}

void WindowTest::autoEvolve() {
    QFETCH(bool, fresh);
    QFETCH(int, autoEvolve);
    QFETCH(int, aeWhen);
    QFETCH(int, kills);
    QFETCH(int, evolvesAt);
    Rig rig;
    OChild* child = fresh ? InitChild(rig.client, QString()) : EvolvedWindow(rig);
    GeneticsSettings.AutoEvolve = static_cast<std::int16_t>(autoEvolve);
    GeneticsSettings.AEWhen = static_cast<std::int16_t>(aeWhen);
    const std::uint16_t generation = child->Document().population.generation;

    for (int kill = 1; kill <= kills; ++kill) {
        child->SelectCell(kill % 4, kill / 4);
        rig.TakeSent();
        child->Document().SetModified(false);
        child->DispatchCommand(Cmd::Kill);
        QVERIFY(fixture::Settled(child));
        QVERIFY(child->Document().Modified());
        const fixture::Messages sent = rig.TakeSent();
        if (kill != evolvesAt) {
            QCOMPARE(child->Document().population.generation,
                     std::uint16_t(generation + (evolvesAt != 0 && kill > evolvesAt)));
            continue;
        }
        // The step ran: everyone is alive, the generation pane grew, and the new individual
        // in the current cell went out.
        QCOMPARE(child->Document().population.generation, std::uint16_t(generation + 1));
        QCOMPARE(rig.bar.GenerationText(), QStringLiteral("Gen: %1").arg(generation + 1));
        for (const OChromosome& individual : child->Document().population.individuals) {
            QVERIFY(!individual.IsDead());
        }
        QCOMPARE(child->Current().age, std::uint16_t(0));
        QCOMPARE(rig.bar.AgeText(), QStringLiteral("Age: 0"));
        const QString error = fixture::VoiceMessages(sent, child->Current().data);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // The whole grid is drawn anew.
        const QImage image = Screen(child);
        for (int i = 0; i < 32; ++i) {
            const OChromosome& individual = child->Document().population.individuals[i];
            const bool current = i == kill;
            const Look look = individual.age == 0
                                  ? (current ? Look::CurrentNew : Look::New)
                                  : (current ? Look::CurrentSurvivor : Look::Survivor);
            if (std::string_view(individual.name).find_first_not_of(' ') ==
                std::string_view::npos) {
                continue;  // a random name of spaces has no ink to check
            }
            const QString cell = pixels::CellLooks(image, i % 4, i / 4, look);
            QVERIFY2(cell.isEmpty(), qPrintable(cell));
        }
    }
    if (evolvesAt == 0) {
        QCOMPARE(child->Document().population.generation, generation);
    }
}

void WindowTest::evolveOfFullPopulationCountsAsChanged() {
    Rig rig;
    OChild* child = EvolvedWindow(rig);
    child->Document().SetModified(false);
    const QByteArray before = fixture::FileBytes(child->Document().population);

    child->DispatchCommand(Cmd::Evolve);

    QVERIFY(fixture::Settled(child));

    QCOMPARE(child->Document().population.generation, std::uint16_t(1));
    QCOMPARE(fixture::FileBytes(child->Document().population), before);
    QVERIFY(child->Document().Modified());
    // The current voice is sent again, and closing asks whether to save.
    QString error = fixture::VoiceMessages(rig.TakeSent(), child->Current().data);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    ModalDriver driver;
    fixture::Shown shown;
    driver.Expect<QMessageBox>(fixture::Answer(QMessageBox::Cancel, &shown));
    QVERIFY(!child->CanClose());
    QVERIFY2(driver.Done(), qPrintable(driver.Failures()));
    QCOMPARE(shown.caption, QStringLiteral("Population has changed."));
}

void WindowTest::receive_data() {
    QTest::addColumn<int>("messages");  // of the voice the instrument answers with
    QTest::addColumn<bool>("foreign");  // its header is another manufacturer's
    QTest::addColumn<QString>("why");   // the error box's informative text
    QTest::newRow("a whole voice") << 4 << false << "";
    QTest::newRow("the answer stops after three messages") << 3 << false << "";
    QTest::newRow("no answer") << 0 << false << "";
    QTest::newRow("a whole answer that is not a voice")
        << 4 << true
        << "The answer is not a voice: message 1, byte 1: 0x41 where its header has 0x43.";
}

void WindowTest::receive() {
    QFETCH(int, messages);
    QFETCH(bool, foreign);
    QFETCH(QString, why);
    const bool refused = messages != 4 || foreign;
    Rig rig;
    OChild* child = EvolvedWindow(rig);
    child->SelectCell(1, 2);
    child->Current().age = 4;
    child->Current().children = 6;
    child->Document().SetModified(false);
    rig.TakeSent();
    std::vector<std::uint8_t> voice = InstrumentVoice();
    if (foreign) {
        voice[1] = 0x41;
    }
    const std::size_t answered = messages == 4 ? 208 : messages == 3 ? 38 + 28 + 41 : 0;
    TestMidiDevice::Instance().SetResponder([&](const std::vector<std::uint8_t>& message) {
        if (IsDumpRequest(message) && answered > 0) {
            TestMidiDevice::Instance().DeliverInput({voice.data(), answered}, 16);
        }
    });
    const std::vector<std::uint8_t> before = child->Current().data;

    ModalDriver driver;
    fixture::Shown shown;
    if (refused) {
        driver.Expect<QMessageBox>(fixture::Answer(QMessageBox::Ok, &shown));
    }
    {
        ScopedTickSource fastClock(0, 1000);  // the 10000 ms waits pass without waiting
        child->DispatchCommand(Cmd::Receive);
        QTRY_VERIFY(!child->Receiving());
    }
    QVERIFY2(driver.Done(), qPrintable(driver.Failures()));

    // Only the dump request went out: a received voice is not sent back.
    const fixture::Messages sent = rig.TakeSent();
    QCOMPARE(sent.size(), std::size_t(1));
    QVERIFY(IsDumpRequest(sent.front()));
    if (refused) {
        QCOMPARE(shown.caption, QStringLiteral("Error"));
        QCOMPARE(shown.text,
                 QStringLiteral("Failed to receive data\nCheck cabling and Midi setup"));
        QCOMPARE(shown.informative, why);
        QCOMPARE(shown.icon, QMessageBox::Warning);
        QCOMPARE(child->Current().data, before);
        QCOMPARE(child->Current().age, std::uint16_t(4));
        QVERIFY(!child->Document().Modified());
        QVERIFY(!child->GridView()->Stale());
        return;
    }
    QCOMPARE(child->Current().data, voice);
    QCOMPARE(QString::fromLatin1(child->Current().name), QStringLiteral("RECEIVED  "));
    QCOMPARE(child->Current().age, std::uint16_t(0));
    QCOMPARE(child->Current().children, std::uint16_t(0));
    QCOMPARE(child->Current().flags, std::uint16_t(0));
    QVERIFY(child->Document().Modified());
    QCOMPARE(int(child->Document().column), 1);
    QCOMPARE(int(child->Document().row), 2);
    // Repainted: the cell shows a new individual, highlighted.
    const QString error = pixels::CellLooks(Screen(child), 1, 2, Look::CurrentNew);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

// A received voice whose name field holds control characters: the individual's name and its
// voice hold spaces in their place.
void WindowTest::receivedNameIsPrintable() {
    Rig rig;
    OChild* child = EvolvedWindow(rig);
    std::vector<std::uint8_t> voice = InstrumentVoice();
    voice[191] = 0x7F;
    voice[193] = 0x01;
    FixVoiceChecksums(voice.data());
    TestMidiDevice::Instance().SetResponder([&](const std::vector<std::uint8_t>& message) {
        if (IsDumpRequest(message)) {
            TestMidiDevice::Instance().DeliverInput(voice, 16);
        }
    });
    {
        ScopedTickSource fastClock(0, 1000);
        child->DispatchCommand(Cmd::Receive);
        QTRY_VERIFY(!child->Receiving());
    }
    QCOMPARE(QByteArray(child->Current().name), QByteArray("R C IVED  "));
    std::vector<std::uint8_t> expected = voice;
    std::memcpy(expected.data() + 190, "R C IVED  ", 10);
    std::vector<std::uint8_t> got = child->Current().data;
    FixVoiceChecksums(expected.data());
    FixVoiceChecksums(got.data());  // a received voice is sent, and so made whole, later
    QCOMPARE(got, expected);
}

// Receive lets the window go on; Escape gives it up, and nothing of the window changes: no
// step, no message, the cell as it was.
void WindowTest::receiveCancelledWithEscape() {
    Rig rig;
    OChild* child = EvolvedWindow(rig);
    child->Document().SetModified(false);
    rig.TakeSent();
    const std::vector<std::uint8_t> before = child->Current().data;
    const int steps = child->UndoStack().count();
    ModalDriver driver;
    driver.RejectUnexpected();

    child->DispatchCommand(Cmd::Receive);
    QVERIFY(child->Receiving());
    QCOMPARE(rig.bar.currentMessage(), QStringLiteral("Receiving voice..."));
    QVERIFY(QApplication::overrideCursor() != nullptr);
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    QTest::qWait(50);  // the window goes on meanwhile
    QVERIFY(child->Receiving());
    QTest::keyClick(child->GridView(), Qt::Key_Escape);

    QVERIFY(!child->Receiving());
    QVERIFY(QApplication::overrideCursor() == nullptr);
    QCOMPARE(rig.bar.currentMessage(), QString());
    // An answer that comes after the cancel goes nowhere.
    TestMidiDevice::Instance().DeliverInput(InstrumentVoice());
    QTest::qWait(50);
    QCOMPARE(child->Current().data, before);
    QCOMPARE(child->UndoStack().count(), steps);
    QVERIFY(!child->Document().Modified());
    QCOMPARE(driver.Unexpected(), 0);
    const fixture::Messages sent = rig.TakeSent();
    QCOMPARE(sent.size(), std::size_t(1));
    QVERIFY(IsDumpRequest(sent.front()));
}

// An audition still on its way goes out whole before the dump request; a move made while the
// voice is awaited runs once it is in, and the voice goes into the cell that was current.
void WindowTest::receiveKeepsTheOrderOfCommands() {
    Rig rig;
    OChild* child = EvolvedWindow(rig);
    rig.TakeSent();
    const std::vector<std::uint8_t> voice = InstrumentVoice();
    TestMidiDevice::Instance().SetResponder([&](const std::vector<std::uint8_t>& message) {
        if (IsDumpRequest(message)) {
            TestMidiDevice::Instance().DeliverInput(voice, 16);
        }
    });
    child->DispatchCommand(Cmd::Next);
    const std::vector<std::uint8_t> first = child->Current().data;  // as sent
    child->DispatchCommand(Cmd::Receive);
    child->DispatchCommand(Cmd::Next);
    QCOMPARE(int(child->CurrentIndex()), 1);  // the move waits for the receive
    QTRY_VERIFY(!child->Receiving());
    QTRY_COMPARE(int(child->CurrentIndex()), 2);
    QCOMPARE(child->Document().population.individuals[1].data, voice);
    QCOMPARE(child->UndoStack().undoText(), QStringLiteral("Receive"));

    const fixture::Messages sent = rig.TakeSent();
    QCOMPARE(sent.size(), std::size_t(9));
    QString error = fixture::VoiceMessages({sent.begin(), sent.begin() + 4}, first);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(IsDumpRequest(sent[4]));
    error = fixture::VoiceMessages({sent.begin() + 5, sent.end()}, child->Current().data);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The step undoes the receive exactly.
    child->DispatchCommand(Cmd::Undo);
    QCOMPARE(child->Document().population.individuals[1].data, first);
}

// An instrument that goes away, before the receive or while its answer is awaited: the
// failure is reported at once, not after the time-out, and the cell stays as it was.
void WindowTest::receiveFailsAtOnceWhenTheInstrumentHasGone() {
    for (const bool whileWaiting : {false, true}) {
        Rig rig;
        OChild* child = EvolvedWindow(rig);
        rig.TakeSent();
        const std::vector<std::uint8_t> before = child->Current().data;
        const int steps = child->UndoStack().count();
        ModalDriver driver;
        fixture::Shown shown;
        driver.Expect<QMessageBox>(fixture::Answer(QMessageBox::Ok, &shown));
        QElapsedTimer clock;
        clock.start();
        if (!whileWaiting) {
            TestMidiDevice::Instance().RemovePort("Test Out 1");
        }
        child->DispatchCommand(Cmd::Receive);
        if (whileWaiting) {
            QVERIFY(child->Receiving());
            TestMidiDevice::Instance().RemovePort("Test In 1");
        }
        QTRY_VERIFY(driver.Done());
        QVERIFY(clock.elapsed() < 5000);
        QVERIFY(!child->Receiving());
        QCOMPARE(shown.text,
                 QStringLiteral("Failed to receive data\nCheck cabling and Midi setup"));
        QCOMPARE(child->Current().data, before);
        QCOMPARE(child->UndoStack().count(), steps);
        TestMidiDevice::Instance().RestorePort("Test Out 1");
        TestMidiDevice::Instance().RestorePort("Test In 1");
    }
}

// A window closed while its receive runs gives it up; another window can receive after it.
void WindowTest::windowClosedWhileReceiving() {
    Rig rig;
    OChild* first = EvolvedWindow(rig);
    first->Document().SetModified(false);
    first->DispatchCommand(Cmd::Receive);
    QVERIFY(first->Receiving());
    QVERIFY(first->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(QApplication::overrideCursor() == nullptr);

    OChild* second = InitChild(rig.client, QString());
    const std::vector<std::uint8_t> voice = InstrumentVoice();
    TestMidiDevice::Instance().SetResponder([&](const std::vector<std::uint8_t>& message) {
        if (IsDumpRequest(message)) {
            TestMidiDevice::Instance().DeliverInput(voice);
        }
    });
    second->DispatchCommand(Cmd::Receive);
    QVERIFY(second->Receiving());
    QTRY_VERIFY(!second->Receiving());
    QCOMPARE(second->Current().data, voice);
}

void WindowTest::activation() {
    Rig rig;
    OChild* first = EvolvedWindow(rig, 11);
    first->SelectCell(2, 1);
    first->Current().age = 6;
    OChild* second = EvolvedWindow(rig, 12);
    second->DispatchCommand(Cmd::Evolve);  // nothing changes: all alive; generation stays 1
    QVERIFY(fixture::Settled(second));
    second->Current().Kill();
    second->Current().Kill();
    second->DispatchCommand(Cmd::Evolve);  // generation 2
    QVERIFY(fixture::Settled(second));
    second->SelectCell(0, 3);
    rig.TakeSent();
    QCOMPARE(rig.client.ActiveChild(), static_cast<OChildWindow*>(second));

    // Activating the first window shows its generation and current age and sends its voice.
    rig.client.setActiveSubWindow(first);
    QCOMPARE(rig.client.ActiveChild(), static_cast<OChildWindow*>(first));
    QCOMPARE(rig.bar.GenerationText(), QStringLiteral("Gen: 1"));
    QCOMPARE(rig.bar.AgeText(), QStringLiteral("Age: 6"));
    QString error = fixture::VoiceMessages(rig.TakeSent(), first->Current().data);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    rig.client.setActiveSubWindow(second);
    QCOMPARE(rig.bar.GenerationText(), QStringLiteral("Gen: 2"));
    QCOMPARE(rig.bar.AgeText(), QStringLiteral("Age: 1"));
    error = fixture::VoiceMessages(rig.TakeSent(), second->Current().data);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    // A window that is no population window takes the activation: both panes are emptied.
    auto* other = rig.client.addSubWindow(new QLabel(QStringLiteral("other")));
    other->show();
    rig.client.setActiveSubWindow(other);
    QCOMPARE(rig.bar.GenerationText(), QString());
    QCOMPARE(rig.bar.AgeText(), QString());
    QVERIFY(rig.TakeSent().empty());
}

// Ten steps faster than the instrument can take them: the voice already on its way is heard
// whole, then the newest one; those between are skipped.
void WindowTest::heldTabSkipsTheAuditionsBetween() {
    Rig rig;
    OChild* child = EvolvedWindow(rig);
    rig.TakeSent();
    for (int step = 0; step < 10; ++step) {
        child->DispatchCommand(Cmd::Next);
    }
    QCOMPARE(int(child->CurrentIndex()), 10);
    const fixture::Messages sent = rig.TakeSent();
    QCOMPARE(sent.size(), std::size_t(8));
    QString error = fixture::VoiceMessages({sent.begin(), sent.begin() + 4},
                                           child->Document().population.individuals[1].data);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = fixture::VoiceMessages({sent.begin() + 4, sent.end()},
                                   child->Document().population.individuals[10].data);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

// Kill sends the killed voice once more, after the audition that was on its way, and a move
// right after the kill is heard after it.
void WindowTest::killIsHeardAfterTheAuditionBefore() {
    Rig rig;
    OChild* child = EvolvedWindow(rig);
    rig.TakeSent();
    child->DispatchCommand(Cmd::Next);
    child->DispatchCommand(Cmd::Kill);
    const std::vector<std::uint8_t> killed = child->Current().data;
    fixture::Messages sent = rig.TakeSent();
    QCOMPARE(sent.size(), std::size_t(8));
    QString error = fixture::VoiceMessages({sent.begin() + 4, sent.end()}, killed);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(child->Current().flags, std::uint16_t(3));
}

void WindowTest::sendDoesNotWait() {
    Rig rig;
    OChild* child = EvolvedWindow(rig);
    rig.TakeSent();
    child->Document().SetModified(false);
    // The command returns with the first message on its way; the others follow one by one
    // from the event loop, each after the done notice of the one before.
    child->DispatchCommand(Cmd::Send);
    QCOMPARE(TestMidiDevice::Instance().SentMessages().size(), std::size_t(1));
    QVERIFY(QApplication::overrideCursor() == nullptr);
    QTRY_COMPARE(TestMidiDevice::Instance().SentMessages().size(), std::size_t(4));
    const QString error = fixture::VoiceMessages(rig.TakeSent(), child->Current().data);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Send changes nothing of the window.
    QVERIFY(!child->Document().Modified());
    QCOMPARE(int(child->Document().column), 0);
}

void WindowTest::damagedVoiceIsNotSent() {
    Rig rig;
    OChild* child = EvolvedWindow(rig);
    OChromosome& damaged = child->Document().population.individuals[1];
    damaged.SetName("Broken");
    for (std::size_t at = 150; at < 154; ++at) {
        damaged.data[at] = 0xFF;
    }
    const std::vector<std::uint8_t> before = damaged.data;
    child->Document().SetModified(false);

    child->DispatchCommand(Cmd::Right);  // selects it, which sends it
    QVERIFY(rig.TakeSent().empty());
    QCOMPARE(rig.bar.MessageText(),
             QStringLiteral("Voice not sent: \"Broken\" is damaged, message 4, byte 43: 0xFF "
                            "is not a data byte (below 0x80)."));
    child->DispatchCommand(Cmd::Send);
    QVERIFY(rig.TakeSent().empty());
    QCOMPARE(damaged.data, before);  // not even its checksums are made
    QVERIFY(!child->Document().Modified());

    // The next voice that goes out takes the notice away.
    child->DispatchCommand(Cmd::Right);
    const QString error =
        fixture::VoiceMessages(rig.TakeSent(), child->Document().population.individuals[2].data);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The status bar only says so if that voice is silent.
    const std::vector<std::uint8_t>& next = child->Document().population.individuals[2].data;
    const bool silent = fm::Audibility(next.data(), next.size(), 60, 100).peakDbfs < -60;
    QCOMPARE(rig.bar.MessageText(), silent ? QString(OChild::SilentVoiceText) : QString());
}

void WindowTest::commandTable() {
    Rig rig;
    OChild* child = InitChild(rig.client, QString());
    for (const CommandId id : {Cmd::Receive, Cmd::Kill, Cmd::Rename, Cmd::Evolve, Cmd::Home,
                               Cmd::Up, Cmd::Down, Cmd::Left, Cmd::Right, Cmd::Next, Cmd::Previous,
                               Cmd::Send, Cmd::FileSave, Cmd::FileSaveAs}) {
        QVERIFY2(child->HandlesCommand(id), qPrintable(QString::number(id)));
    }
    for (const CommandId id : {Cmd::FileNew, Cmd::FileOpen, Cmd::MidiSetup, Cmd::GeneticsSetup,
                               Cmd::Exit, Cmd::About, Cmd::Cascade}) {
        QVERIFY2(!child->HandlesCommand(id), qPrintable(QString::number(id)));
    }
    // A remote-control key reaches the active window as a posted command.
    child->SelectCell(3, 0);
    rig.client.EvRemoteControl(Cmd::Next);
    QCOMPARE(int(child->Document().column), 3);
    QCoreApplication::processEvents();
    QCOMPARE(int(child->Document().column), 0);
    QCOMPARE(int(child->Document().row), 1);
}

// The main window's keys reach a real population window: New from the menu's action, then
// the accelerator keys as a musician presses them.
void WindowTest::keysOfTheMainWindow() {
    QTemporaryDir settings;
    SetSettingsFile(QDir(settings.path()).filePath(QStringLiteral("mutara.ini")).toStdString());
    {
        OMainWindow window;
        window.client->SetPopulationWindowHooks(PopulationWindowHooks());
        window.show();
        QApplication::setActiveWindow(&window);
        window.Action(Cmd::FileNew)->trigger();
        auto* child = dynamic_cast<OChild*>(window.client->ActiveChild());
        QVERIFY(child != nullptr);
        QCOMPARE(window.statusBar->GenerationText(), QStringLiteral("Gen: 0"));

        struct Press {
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            int column, row;  // the current cell afterwards
            bool dead;        // the current individual afterwards
            int generation;
        };
        // clang-format off
        const Press presses[] = {
            {Qt::Key_E,       Qt::NoModifier,    0, 0, false, 1},
            {Qt::Key_Tab,     Qt::NoModifier,    1, 0, false, 1},
            {Qt::Key_Down,    Qt::NoModifier,    1, 1, false, 1},
            {Qt::Key_Backtab, Qt::ShiftModifier, 0, 1, false, 1},
            {Qt::Key_Delete,  Qt::NoModifier,    0, 1, true,  1},
            {Qt::Key_Right,   Qt::NoModifier,    1, 1, false, 1},
            {Qt::Key_Up,      Qt::NoModifier,    1, 0, false, 1},
            {Qt::Key_Up,      Qt::NoModifier,    1, 0, false, 1},
            {Qt::Key_Left,    Qt::NoModifier,    0, 0, false, 1},
            {Qt::Key_Backtab, Qt::ShiftModifier, 3, 7, false, 1},
            {Qt::Key_Home,    Qt::NoModifier,    0, 0, false, 1},
            {Qt::Key_E,       Qt::ShiftModifier, 0, 0, false, 2},
        };
        // clang-format on
        for (const Press& press : presses) {
            QWidget* target = QApplication::focusWidget() != nullptr ? QApplication::focusWidget()
                                                                     : static_cast<QWidget*>(child);
            QTest::keyClick(target, press.key, press.modifiers);
            QVERIFY(fixture::Settled(child));  // E: the bred population is in
            const QString where =
                QStringLiteral("after key %1").arg(QKeySequence(press.key).toString());
            QVERIFY2(child->Document().column == press.column && child->Document().row == press.row,
                     qPrintable(where));
            QVERIFY2(child->Current().IsDead() == press.dead, qPrintable(where));
            QVERIFY2(child->Document().population.generation == press.generation,
                     qPrintable(where));
        }
        QCOMPARE(window.statusBar->GenerationText(), QStringLiteral("Gen: 2"));
        child->Document().SetModified(false);
    }
    SetSettingsFile("");
}

QTEST_MAIN(WindowTest)
#include "window_test.moc"
