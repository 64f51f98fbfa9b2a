#pragma once
// Send bank: a population window's 32 voices sent to the instrument as one bank dump while the
// window goes on, until the bank is done and its settle time has passed (midi/bank_exchange.h).
//
//   Start      the bank dump with the device number of the settings; refused with Failed when
//              there is no output port; else the wait (busy_wait.h) with SendingBankText
//   Cancel     Escape: a bank still waiting behind other sends is taken back (BankCancelledText
//              in the status bar); one on the cable goes on (BankUnstoppableText)
//   Ended      the wait is over (sent, failed or cancelled): the commands that came meanwhile
//              may run; then BankSentText in the status bar, or Failed
//   Failed     the text of the error box
// The end is reported from the event loop, never inside the output port's pump: an error box
// opened there would hold back every send after it. Closing the window meanwhile ends the wait
// without a word; a bank on the cable goes on (the output port keeps its settle time).

#include <QObject>
#include <QString>
#include <cstdint>
#include <vector>

#include "midi/bank_exchange.h"
#include "population_window/busy_wait.h"

class OClient;
class OMidiOut;

class OBankSendController : public QObject {
    Q_OBJECT
public:
    static constexpr const char* SendingBankText = "Sending the bank...";
    static constexpr const char* BankSentText = "Bank sent: the instrument holds this population";
    static constexpr const char* BankCancelledText =
        "Send bank cancelled: nothing was sent; the instrument's voices are as they were";
    static constexpr const char* BankUnstoppableText =
        "The bank is on its way to the instrument and cannot be taken back";

    // The port and the client are the window's; either may be null.
    OBankSendController(OClient* client, OMidiOut* midiOut);
    ~OBankSendController() override;

    void Start(std::vector<std::uint8_t> dump);
    // From Start until the end is reported: the bank queued or on its way, or its end posted.
    bool SendingBank() const;
    void Cancel();

signals:
    void Ended();
    void Failed(const QString& text);

private:
    void End();  // the posted report of the end
    void ShowStatus(const QString& text);

    OClient* client;          // the MDI client; its status bar shows the texts
    OMidiOut* midiOut;        // the program's output port; the client's
    OBankSend bankSend;       // the bank, while it runs
    bool endPending = false;  // it has ended; End is posted
    OBusyWait wait;           // cursor, status text and Escape while sending
};
