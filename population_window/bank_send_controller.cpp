/*
 * Sends a bank while showing a wait for it. Start begins the wait and hands over the dump; when
 * the send finishes, its callback only posts End, which closes the wait, emits Ended and reports
 * the outcome. A successful Cancel closes the wait at once, without that posted step.
 */
#include "population_window/bank_send_controller.h"

#include "app/client.h"
#include "app/status_bar.h"

namespace {

QString FailedText(const QString& why) {
    return QObject::tr("Failed to send the bank\n%1\nCheck cabling and Midi setup").arg(why);
}

}  // namespace

OBankSendController::OBankSendController(OClient* client, OMidiOut* midiOut)
    : client(client), midiOut(midiOut), wait(client, [this] {
          // Escape counts as taken even when the bank cannot be stopped, since Cancel still
          // answers it in the status bar.
          if (!SendingBank()) {
              return false;
          }
          Cancel();
          return true;
      }) {}

OBankSendController::~OBankSendController() {
    // Given up without a word: the status bar may be gone already, at the program's end.
    if (SendingBank()) {
        bankSend.Cancel();
        wait.Abandon();
    }
}

void OBankSendController::Start(std::vector<std::uint8_t> dump) {
    // Refused before the wait begins, so Failed comes here without Ended.
    if (midiOut == nullptr) {
        emit Failed(FailedText(tr("The MIDI output is not open.")));
        return;
    }
    wait.Begin(tr(SendingBankText));
    bankSend.Start(*midiOut, std::move(dump), [this] {
        // Keeps SendingBank true between the end of the send and the posted End, when the status
        // alone may no longer say so.
        endPending = true;
        QMetaObject::invokeMethod(this, &OBankSendController::End, Qt::QueuedConnection);
    });
}

bool OBankSendController::SendingBank() const {
    const OBankSend::Status status = bankSend.State();
    return status == OBankSend::Status::Queued || status == OBankSend::Status::Sending ||
           endPending;
}

void OBankSendController::End() {
    endPending = false;
    // Result and reason are read before Ended, whose slots could start another send and change
    // them.
    const bool sent = bankSend.State() == OBankSend::Status::Sent;
    const QString why = QString::fromStdString(bankSend.Why());
    wait.End(tr(SendingBankText));
    emit Ended();
    if (!sent) {
        ShowStatus(QString());
        emit Failed(FailedText(why));
        return;
    }
    ShowStatus(tr(BankSentText));
}

void OBankSendController::Cancel() {
    if (bankSend.Cancel()) {
        wait.End(tr(SendingBankText));
        emit Ended();
        ShowStatus(tr(BankCancelledText));
        return;
    }
    // Half on the cable already: it goes on, and the status bar says why Escape did nothing.
    if (OStatusBar* bar = client != nullptr ? client->StatusBar() : nullptr) {
        bar->showMessage(tr(BankUnstoppableText));
    }
}

void OBankSendController::ShowStatus(const QString& text) {
    if (OStatusBar* bar = client != nullptr ? client->StatusBar() : nullptr) {
        bar->showMessage(text, 5000);
    }
}
