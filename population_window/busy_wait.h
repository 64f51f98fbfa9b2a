#pragma once
// What a population window shows while a receive or a bank send runs and the window goes on:
// the wait cursor, the sequence's text in the status bar, and Escape watched wherever the
// focus is. A dialog opened meanwhile keeps Escape for itself.
//
//   Begin    the cursor, the text, Escape watched
//   End      their end; the text cleared if the status bar still shows it
//   Abandon  the end without touching the status bar (it may be gone, at the program's end)

#include <QObject>
#include <QString>
#include <functional>

class OClient;

class OBusyWait : public QObject {
public:
    // `escape` is asked about each Escape while waiting: true when it took the key.
    OBusyWait(OClient* client, std::function<bool()> escape);
    ~OBusyWait() override;

    void Begin(const QString& text);
    void End(const QString& text);
    void Abandon();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    OClient* client;               // the MDI client; its status bar shows the text; may be null
    std::function<bool()> escape;  // the sequence's answer to Escape
    bool waiting = false;          // cursor and filter are ours
};
