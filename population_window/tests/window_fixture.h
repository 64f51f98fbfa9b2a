#pragma once
// A client with open ports on the in-process test device and a status bar, as the main window
// gives them to population windows, and the checks the window tests share.

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/client.h"
#include "app/status_bar.h"
#include "population_window/child.h"
#include "population_window/new_open.h"
#include "testing/test_midi_device.h"

namespace fixture {

using Messages = std::vector<std::vector<std::uint8_t>>;

// The status bar, the client and its ports, open on test device 0 (in and out).
struct Rig {
    OStatusBar bar{nullptr};
    OClient client;

    Rig() {
        client.SetStatusBar(&bar);
        client.midiIn.ChangeDevice(0);
        client.midiOut.ChangeDevice(0);
        opened = client.midiIn.Open() && client.midiOut.Open();
        client.resize(1100, 700);
        client.show();
        TestMidiDevice::Instance().ClearSentMessages();
    }
    ~Rig() { TestMidiDevice::Instance().SetResponder(nullptr); }

    // Every long message sent since the last call, once what was queued has gone out: the
    // sends posted to the event loop and those the output port still has in its queue.
    Messages TakeSent() {
        QCoreApplication::sendPostedEvents();
        client.midiOut.FinishQueued();
        Messages sent = TestMidiDevice::Instance().SentMessages();
        TestMidiDevice::Instance().ClearSentMessages();
        return sent;
    }

    bool opened = false;
};

// Waits, the event loop turning, until the window is no longer busy: an evolve hearing its
// voices on worker threads has put the bred population in and recorded its step. false when
// it is still busy after `timeoutMs`.
inline bool Settled(const OChild* child, int timeoutMs = 60000) {
    return QTest::qWaitFor([child] { return !child->Busy(); }, timeoutMs);
}

// The four messages of one voice block, checked against the block itself and against the
// checksum rule of the instrument: the bytes the count field (bytes 4-5, 7 bits each) names,
// after the six header bytes, plus the checksum byte sum to 0 in 7 bits.
inline QString VoiceMessages(const Messages& sent, const std::vector<std::uint8_t>& voice) {
    if (sent.size() != 4) {
        return QStringLiteral("%1 messages sent, expected the 4 of one voice").arg(sent.size());
    }
    const std::size_t lengths[4] = {38, 28, 41, 101};
    std::vector<std::uint8_t> joined;
    for (std::size_t m = 0; m < 4; ++m) {
        const auto& message = sent[m];
        if (message.size() != lengths[m]) {
            return QStringLiteral("message %1 has %2 bytes, expected %3")
                .arg(m + 1)
                .arg(message.size())
                .arg(lengths[m]);
        }
        const std::size_t count = (message[4] << 7) | message[5];
        unsigned sum = 0;
        for (std::size_t i = 6; i < 6 + count + 1; ++i) {
            sum += message[i];
        }
        if ((sum & 0x7F) != 0 || message.front() != 0xF0 || message.back() != 0xF7) {
            return QStringLiteral("message %1 does not carry a correct checksum").arg(m + 1);
        }
        joined.insert(joined.end(), message.begin(), message.end());
    }
    if (joined != voice) {
        return QStringLiteral("the messages are not the voice block of the individual");
    }
    return {};
}

// The bytes a population file of `population` holds.
inline QByteArray FileBytes(const OPopulation& population) {
    char* bytes = nullptr;
    std::size_t size = 0;
    std::FILE* memory = open_memstream(&bytes, &size);
    population.Write(memory);
    std::fclose(memory);
    QByteArray result(bytes, static_cast<qsizetype>(size));
    std::free(bytes);
    return result;
}

inline QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// What a message box showed before the driver answered it.
struct Shown {
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    Qt::TextFormat format = Qt::AutoText;
    QString informative;  // the box's informative text
    QString detailed;     // and its detailed text (behind "Show Details...")

    // The text appears as it stands, also when a file name in it looks like markup.
    bool AsTyped() const { return format == Qt::PlainText || !Qt::mightBeRichText(text); }
};

inline std::function<void(QMessageBox*)> Answer(QMessageBox::StandardButton button, Shown* shown) {
    return [button, shown](QMessageBox* box) {
        if (shown != nullptr) {
            *shown = {box->windowTitle(),     box->text(),       box->icon(),
                      box->standardButtons(), box->textFormat(), box->informativeText(),
                      box->detailedText()};
        }
        box->button(button)->click();
    };
}

}  // namespace fixture
