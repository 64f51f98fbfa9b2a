#pragma once
// Receive: the instrument's current voice fetched into one cell of a population window while
// the window goes on. A dump request goes out behind whatever the output port still sends; the
// answer's bytes are looked for every 2 ms until the voice is in, the receive has failed or
// it is cancelled.
//
//   Start      refused with Failed when a port is missing or the instrument has gone away,
//              with a beep when the input serves another receive; else the wait (busy_wait.h)
//              with ReceivingText, Escape cancelling
//   Received   the voice is in: the cell it goes into (the one given to Start) and its
//              208-byte block; the window makes it one step
//   Failed     the text and details of the error box; no voice
//   Cancel     given up (Escape): nothing comes, nothing is reported
//   Ended      the wait is over, whatever the outcome, before Received or Failed: the commands
//              that came meanwhile may run
// Closing the window while receiving gives the receive up without a word.

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstddef>
#include <cstdint>

#include "midi/voice_exchange.h"
#include "population_window/busy_wait.h"

class OClient;
class OMidiIn;
class OMidiOut;

class OReceiveController : public QObject {
    Q_OBJECT
public:
    static constexpr const char* ReceivingText = "Receiving voice...";

    // The ports and the client are the window's; any of them may be null.
    OReceiveController(OClient* client, OMidiIn* midiIn, OMidiOut* midiOut);
    ~OReceiveController() override;

    void Start(std::size_t target);
    bool Receiving() const { return receive.State() == OVoiceReceive::Status::Waiting; }
    void Cancel();

signals:
    void Received(std::size_t target, const std::uint8_t* block);
    void Failed(const QString& text, const QString& details);
    void Ended();

private:
    void Poll();
    bool InstrumentGone() const;  // a port of the instrument has gone away
    void End();

    OClient* client;         // the MDI client: its status bar, whether the instrument is away
    OMidiIn* midiIn;         // the program's input port; the client's
    OMidiOut* midiOut;       // the program's output port; the client's
    OVoiceReceive receive;   // the receive running, if any
    QTimer poll;             // looks for the answer's bytes while receiving
    std::size_t target = 0;  // the individual the voice goes into
    OBusyWait wait;          // cursor, status text and Escape while receiving
};
