// Comparing against a held voice: H holds the current voice as A, the A key held down plays
// it and let go plays the current voice again, without a change to the population or its steps.

#include <QKeyEvent>
#include <QTest>
#include <QUndoStack>

#include "population_window/tests/window_fixture.h"

using fixture::Rig;

namespace {

OChild* EvolvedWindow(Rig& rig, std::uint16_t seed) {
    OChild* child = InitChild(rig.client, QString());
    SeedRandom(seed);
    child->CmEvolve();
    QTest::qVerify(fixture::Settled(child), "fixture::Settled(child)", "", __FILE__, __LINE__);
    rig.TakeSent();
    return child;
}

// The A key as the keyboard gives it to the focus widget; `repeat` for the presses and
// releases that auto-repeat makes while the key is held.
void CompareKey(OChild* child, QEvent::Type type, bool repeat = false) {
    QKeyEvent event(type, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"), repeat);
    QApplication::sendEvent(child->GridView(), &event);
}

// What a compare must leave as it was.
struct Untouched {
    explicit Untouched(OChild* child)
        : child(child), bytes(fixture::FileBytes(child->Document().population)),
          steps(child->UndoStack().count()), index(child->UndoStack().index()),
          modified(child->Document().Modified()), cell(child->CurrentIndex()) {}
    void Check() const {
        QCOMPARE(fixture::FileBytes(child->Document().population), bytes);
        QCOMPARE(child->UndoStack().count(), steps);
        QCOMPARE(child->UndoStack().index(), index);
        QCOMPARE(child->Document().Modified(), modified);
        QCOMPARE(child->CurrentIndex(), cell);
    }
    OChild* child;
    QByteArray bytes;
    int steps;
    int index;
    bool modified;
    std::size_t cell;
};

}  // namespace

class CompareTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        UseTestMidiDevice();
        TestMidiDevice::Instance().Reset();
    }
    // Held down, the key sends A once, however long auto-repeat goes on; let go, it sends the
    // current voice. The status bar names A while it plays. A may come from another window.
    void keyPlaysAWhileHeld_data() {
        QTest::addColumn<bool>("fromOtherWindow");
        QTest::newRow("A from this window") << false;
        QTest::newRow("A from another window") << true;
    }
    void keyPlaysAWhileHeld() {
        QFETCH(bool, fromOtherWindow);
        Rig rig;
        OChild* holder = EvolvedWindow(rig, 7);
        OChild* child = fromOtherWindow ? EvolvedWindow(rig, 8) : holder;
        rig.client.setActiveSubWindow(holder);
        holder->SelectCell(1, 0);
        rig.TakeSent();
        holder->DispatchCommand(Cmd::HoldA);
        QVERIFY(rig.TakeSent().empty());  // holding plays nothing
        const QString name = QString::fromLatin1(holder->Current().name);
        QCOMPARE(rig.bar.MessageText(), QString(OChild::HeldAText).arg(name));
        const std::vector<std::uint8_t> a = holder->Current().data;

        rig.client.setActiveSubWindow(child);
        child->SelectCell(2, 3);
        rig.TakeSent();
        const std::vector<std::uint8_t> current = child->Current().data;
        QVERIFY(current != a);
        const Untouched untouched(child);

        CompareKey(child, QEvent::KeyPress);
        QString error = fixture::VoiceMessages(rig.TakeSent(), a);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(rig.bar.MessageText(), QString(OChild::PlayingAText).arg(name));
        QVERIFY(child->Comparing());
        for (int i = 0; i < 3; ++i) {
            CompareKey(child, QEvent::KeyRelease, true);
            CompareKey(child, QEvent::KeyPress, true);
        }
        QVERIFY(rig.TakeSent().empty());
        QCOMPARE(rig.bar.MessageText(), QString(OChild::PlayingAText).arg(name));

        CompareKey(child, QEvent::KeyRelease);
        error = fixture::VoiceMessages(rig.TakeSent(), current);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(rig.bar.MessageText(), QString());
        QVERIFY(!child->Comparing());
        untouched.Check();

        // A stays held: the key plays it again.
        CompareKey(child, QEvent::KeyPress);
        error = fixture::VoiceMessages(rig.TakeSent(), a);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        CompareKey(child, QEvent::KeyRelease);
        rig.TakeSent();
        untouched.Check();
    }

    // Without a voice held the key sends nothing and says how to hold one; a voice that cannot
    // be sent is not held.
    void nothingHeldSendsNothing() {
        Rig rig;
        OChild* child = InitChild(rig.client, QString());  // dead, never sendable voices
        rig.TakeSent();
        child->DispatchCommand(Cmd::HoldA);
        QVERIFY(!rig.client.HeldA().has_value());
        CompareKey(child, QEvent::KeyPress);
        QVERIFY(rig.TakeSent().empty());
        QCOMPARE(rig.bar.MessageText(), QString(OChild::NothingHeldText));
        CompareKey(child, QEvent::KeyRelease);
        QVERIFY(rig.TakeSent().empty());
        QVERIFY(child->UndoStack().count() == 0);
    }

    // While a receive waits for the instrument's answer the port is its own: the key sends
    // nothing, and its release nothing either.
    void busyWindowDoesNotCompare() {
        Rig rig;
        OChild* child = EvolvedWindow(rig, 7);
        child->DispatchCommand(Cmd::HoldA);
        child->CmReceive();
        QVERIFY(child->Receiving());
        rig.TakeSent();  // the dump request
        CompareKey(child, QEvent::KeyPress);
        QVERIFY(!child->Comparing());
        CompareKey(child, QEvent::KeyRelease);
        QVERIFY(rig.TakeSent().empty());
        child->CancelReceive();
    }

    // Another window taken while the key is down ends the compare: the key's release would go
    // to that window, and the first one must not stay comparing.
    void activationEndsTheCompare() {
        Rig rig;
        OChild* first = EvolvedWindow(rig, 7);
        OChild* second = EvolvedWindow(rig, 8);
        rig.client.setActiveSubWindow(first);
        first->DispatchCommand(Cmd::HoldA);
        CompareKey(first, QEvent::KeyPress);
        QVERIFY(first->Comparing());
        rig.TakeSent();
        rig.client.setActiveSubWindow(second);
        QVERIFY(!first->Comparing());
        QCOMPARE(rig.bar.MessageText(), QString());
        // Only the voice of the window now active goes out, as its activation sends it.
        const QString error = fixture::VoiceMessages(rig.TakeSent(), second->Current().data);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Its release, should it still reach the first window, sends nothing more.
        CompareKey(first, QEvent::KeyRelease);
        QVERIFY(rig.TakeSent().empty());
    }
};

QTEST_MAIN(CompareTest)
#include "compare_test.moc"
