#pragma once
// What the shell's Qt tests share: a settings file of the test's own (the user's real
// configuration is never touched), a driver for modal dialogs and message boxes, and a stand-in
// population window that records the commands it receives.

#include <cstdlib>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include "app/child_window.h"
#include "app/command_target.h"
#include "app/profile.h"

// A folder of the test's own: $XDG_CONFIG_HOME points into it and the settings file is
// `settings.ini` in it, for as long as the object lives.
class SettingsSandbox {
public:
    SettingsSandbox() {
        const QByteArray configHome = (folder.path() + "/config").toLocal8Bit();
        ::setenv("XDG_CONFIG_HOME", configHome.constData(), 1);
        ::setenv("XDG_CONFIG_DIRS", configHome.constData(), 1);
        SetSettingsFile(Path().toStdString());
    }
    ~SettingsSandbox() { SetSettingsFile(""); }
    SettingsSandbox(const SettingsSandbox&) = delete;
    SettingsSandbox& operator=(const SettingsSandbox&) = delete;

    QString Path() const { return folder.path() + "/settings.ini"; }
    bool Exists() const { return QFile::exists(Path()); }

    // Replaces the file's content; nullptr removes the file.
    void Write(const char* content) const {
        QFile::remove(Path());
        if (!content)
            return;
        QFile file(Path());
        file.open(QIODevice::WriteOnly);
        file.write(content);
    }
    QByteArray Read() const {
        QFile file(Path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    int ReadInt(const char* section, const char* key, int defaultValue) const {
        return OProfile(section, Path().toStdString())
            .ReadInt(key, static_cast<std::int16_t>(defaultValue));
    }

private:
    QTemporaryDir folder;
};

// What a message box showed.
struct SeenMessage {
    QString title;
    QString text;
    QMessageBox::Icon icon;
    bool operator==(const SeenMessage&) const = default;
};

// Acts on modal widgets from inside their own event loops. Expectations are met in order; the
// driver looks once per turn of the event loop and gives up once a fixed number of turns and
// at least GiveUpMs have passed (on a busy machine a dialog that is due can take longer than
// the turns alone), closing whatever modal widget is open, and every modal dialog that opens
// after it, so that a test fails instead of hanging. Modal widgets that nobody expects are recorded
// (message boxes with their texts) and closed, when watching.
class ModalDriver : public QObject {
public:
    static constexpr int Turns = 20000;        // event-loop turns an expectation may wait
    static constexpr qint64 GiveUpMs = 10000;  // and the time it may wait, at least

    // Runs `act` on the next modal widget of type T (the act must close it).
    template <class T> void Expect(std::function<void(T*)> act) {
        expectations.push_back([act](QWidget* widget) {
            T* typed = qobject_cast<T*>(widget);
            if (!typed)
                return false;
            act(typed);
            return true;
        });
        Poll();
    }

    // From now on records and closes (OK) every message box, and rejects every other dialog,
    // that no waiting expectation takes.
    void Watch() {
        watching = true;
        Poll();
    }

    bool Done() const { return expectations.empty() && !gaveUp; }
    const std::vector<SeenMessage>& Messages() const { return messages; }
    // The informative text of each recorded message box, in the same order.
    const std::vector<QString>& InformativeTexts() const { return informativeTexts; }
    int UnexpectedDialogs() const { return unexpectedDialogs; }

private:
    void Poll() {
        if (pending)
            return;
        pending = true;
        turnsLeft = Turns;
        waiting.start();
        QTimer::singleShot(0, this, [this] { Turn(); });
    }

    void Turn() {
        QWidget* modal = QApplication::activeModalWidget();
        const bool fresh = modal && modal->isVisible() && modal != lastHandled;
        if (fresh && !expectations.empty() && expectations.front()(modal)) {
            lastHandled = modal;
            expectations.pop_front();
            turnsLeft = Turns;
            waiting.start();
        } else if (fresh && (watching || gaveUp)) {
            lastHandled = modal;
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                messages.push_back({box->windowTitle(), box->text(), box->icon()});
                informativeTexts.push_back(box->informativeText());
                box->accept();
            } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
                ++unexpectedDialogs;
                dialog->reject();
            }
        } else if (!expectations.empty() && --turnsLeft <= 0 && waiting.elapsed() >= GiveUpMs) {
            gaveUp = true;
            expectations.clear();
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
        }
        if (!expectations.empty() || watching || gaveUp)
            QTimer::singleShot(0, this, [this] { Turn(); });
        else
            pending = false;
    }

    std::deque<std::function<bool(QWidget*)>> expectations;
    std::vector<SeenMessage> messages;
    std::vector<QString> informativeTexts;
    QPointer<QWidget> lastHandled;
    int turnsLeft = Turns;
    QElapsedTimer waiting;  // since the expectation at the front began to wait
    int unexpectedDialogs = 0;
    bool pending = false;
    bool watching = false;
    bool gaveUp = false;
};

// A population window that handles the population commands and records each it receives.
class FakeChild : public QMdiSubWindow, public OChildWindow {
public:
    static constexpr CommandId Handled[] = {
        Cmd::Receive,  Cmd::Kill, Cmd::Rename, Cmd::Evolve, Cmd::FileSave, Cmd::FileSaveAs,
        Cmd::Home,     Cmd::Up,   Cmd::Down,   Cmd::Left,   Cmd::Right,    Cmd::Next,
        Cmd::Previous, Cmd::Send, Cmd::Play,   Cmd::Locks,  Cmd::HoldA,    Cmd::PlayTarget,
    };

    explicit FakeChild(const QString& title) {
        setWindowTitle(title);
        auto* inside = new QWidget;
        inside->setFocusPolicy(Qt::StrongFocus);  // a focus widget that Tab could leave
        inside->setMinimumSize(200, 100);
        setWidget(inside);
        setAttribute(Qt::WA_DeleteOnClose);
    }

    bool HandlesCommand(CommandId id) const override {
        for (CommandId handled : Handled)
            if (handled == id)
                return true;
        return false;
    }
    void DispatchCommand(CommandId id) override {
        if (HandlesCommand(id))
            received.push_back(id);
    }
    bool CanClose() override {
        ++closeQueries;
        return mayClose;
    }
    void EvMDIActivate(bool activated) override { activations.push_back(activated); }

    std::vector<CommandId> received;
    std::vector<bool> activations;
    int closeQueries = 0;
    bool mayClose = true;
};
