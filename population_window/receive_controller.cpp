#include "population_window/receive_controller.h"

#include <QApplication>

#include "app/client.h"

namespace {

QString FailedText() {
    return QObject::tr("Failed to receive data\nCheck cabling and Midi setup");
}

}  // namespace

OReceiveController::OReceiveController(OClient* client, OMidiIn* midiIn, OMidiOut* midiOut)
    : client(client), midiIn(midiIn), midiOut(midiOut), wait(client, [this] {
          if (!Receiving()) {
              return false;
          }
          Cancel();
          return true;
      }) {
    poll.setInterval(2);  // the answer's bytes come in the ring; 208 take 67 ms
    connect(&poll, &QTimer::timeout, this, &OReceiveController::Poll);
}

OReceiveController::~OReceiveController() {
    // Given up without a word: the status bar may be gone already, at the program's end.
    if (Receiving()) {
        receive.Cancel();
        poll.stop();
        wait.Abandon();
    }
}

void OReceiveController::Start(std::size_t into) {
    if (midiIn == nullptr || midiOut == nullptr) {
        emit Failed(FailedText(), QString());
        return;
    }
    if (midiIn->Taken()) {
        QApplication::beep();  // the input serves one receive at a time
        return;
    }
    if (InstrumentGone()) {
        // The instrument has gone away: no answer can come, and waiting for it is pointless.
        emit Failed(FailedText(), QString());
        return;
    }
    target = into;
    wait.Begin(tr(ReceivingText));
    receive.Start(*midiIn, *midiOut);  // behind an audition still on its way
    poll.start();
}

void OReceiveController::Poll() {
    if (InstrumentGone()) {
        receive.Cancel();  // the instrument went away while it was awaited
        End();
        emit Failed(FailedText(), QString());
        return;
    }
    const OVoiceReceive::Status status = receive.Poll();
    if (status == OVoiceReceive::Status::Waiting) {
        return;
    }
    End();
    if (status == OVoiceReceive::Status::Failed) {
        VoiceBlockCheck fault;
        receive.Answer().Good(&fault);
        emit Failed(FailedText(),
                    fault.Ok() ? QString()
                               : tr("The answer is not a voice: %1.")
                                     .arg(QString::fromStdString(DescribeVoiceFault(fault))));
        return;
    }
    emit Received(target, receive.Answer().Block());
}

bool OReceiveController::InstrumentGone() const {
    return midiIn->Gone() || midiOut->Gone() || (client != nullptr && client->InstrumentAway());
}

void OReceiveController::Cancel() {
    if (!Receiving()) {
        return;
    }
    receive.Cancel();
    End();
}

void OReceiveController::End() {
    poll.stop();
    wait.End(tr(ReceivingText));
    emit Ended();
}
