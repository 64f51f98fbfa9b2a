#pragma once
// Drives modal dialogs from inside their own event loops: each expectation names the type of
// dialog it waits for and what to do with it. The driver polls once per turn of the event
// loop and gives up once a fixed number of turns and at least GiveUpMs have passed (on a busy
// machine a dialog that is due can take longer than the turns alone), closing whatever modal
// widget is then open, and every modal dialog that opens after it, so that a test fails
// instead of hanging.

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <deque>
#include <functional>

class ModalDriver : public QObject {
public:
    static constexpr int Turns = 20000;        // event-loop turns an expectation may wait
    static constexpr qint64 GiveUpMs = 10000;  // and the time it may wait, at least

    ~ModalDriver() override = default;

    // Runs `act` on the next visible modal dialog of type T.
    template <class T> void Expect(std::function<void(T*)> act) {
        expectations.push_back([act](QWidget* widget) {
            T* dialog = qobject_cast<T*>(widget);
            if (dialog == nullptr) {
                return false;
            }
            act(dialog);
            return true;
        });
        turnsLeft = Turns;
        waiting.start();
        Poll();
    }

    bool Done() const { return expectations.empty() && failures.isEmpty(); }
    QString Failures() const {
        return failures.isEmpty() && !expectations.empty()
                   ? QStringLiteral("%1 expected dialog(s) never opened").arg(expectations.size())
                   : failures;
    }

    // The modal dialogs that opened while no expectation waited for them; they are rejected.
    int Unexpected() const { return unexpected; }
    // Watch for dialogs nobody expects (for commands that must not open one).
    void RejectUnexpected() {
        watching = true;
        Poll();
    }

private:
    void Poll() {
        if (pending) {
            return;
        }
        pending = true;
        QTimer::singleShot(0, this, [this] {
            pending = false;
            QWidget* modal = QApplication::activeModalWidget();
            const bool visible = modal != nullptr && modal->isVisible() && modal != lastHandled;
            if (!expectations.empty()) {
                if (visible && expectations.front()(modal)) {
                    lastHandled = modal;
                    expectations.pop_front();
                    turnsLeft = Turns;
                    waiting.start();
                } else if (--turnsLeft <= 0 && waiting.elapsed() >= GiveUpMs) {
                    failures += QStringLiteral("an expected dialog did not open; ");
                    expectations.clear();
                    gaveUp = true;
                    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
                        dialog->reject();
                    }
                }
            } else if ((watching || gaveUp) && visible) {
                ++unexpected;
                lastHandled = modal;
                if (auto* dialog = qobject_cast<QDialog*>(modal)) {
                    dialog->reject();
                }
            }
            if (!expectations.empty() || watching || gaveUp) {
                Poll();
            }
        });
    }

    std::deque<std::function<bool(QWidget*)>> expectations;
    QPointer<QWidget> lastHandled;
    QString failures;
    int turnsLeft = Turns;
    QElapsedTimer waiting;  // since the expectation at the front began to wait
    int unexpected = 0;
    bool pending = false;
    bool watching = false;
    bool gaveUp = false;  // an expectation gave up: every modal dialog from now on is rejected
};
