#include "bank_exchange.h"

#include "midi/voice_exchange.h"
#include "mtmidi/mtmidi.h"
#include "platform/ticks.h"
#include "sysex/syx_file.h"

bool SendBank(OMidiOut& midiOut, const std::vector<std::uint8_t>& dump, std::string& why) {
    if (!moIsOpen() || midiOut.SendBuffer() == nullptr) {
        why = "The MIDI output is not open.";
        return false;
    }
    if (!midiOut.SendLongMessage(dump.data(), static_cast<std::uint32_t>(dump.size()))) {
        why = "The MIDI output did not finish sending the bank.";
        return false;
    }
    // The instrument stores the bank meanwhile; nothing else may be sent before it is done.
    const std::uint32_t start = GetTickCount();
    while (GetTickCount() - start <= BankSettleTime)
        PauseWhilePolling();
    return true;
}

bool ReceiveBank(OMidiIn& midiIn, OMidiOut& midiOut, std::vector<std::uint8_t>& dump,
                 std::string& why) {
    midiIn.ClearBuffer();  // before the request: no byte of the answer can be lost
    const std::vector<std::uint8_t> request = BankRequest(DeviceNibble());
    midiOut.SendSysEx(request.data());

    std::vector<std::uint8_t> message;  // the message arriving, from its F0
    bool inMessage = false;
    const std::uint32_t start = GetTickCount();
    std::uint32_t last = start;
    for (;;) {
        std::uint8_t byte = 0;
        if (!midiIn.TryReadByte(byte)) {
            const std::uint32_t now = GetTickCount();
            if (now - last > BankReplyTimeout || now - start > BankReceiveLimit) {
                if (inMessage && message.size() >= 6)
                    why = "The bank stopped after " + std::to_string(message.size()) + " bytes.";
                else
                    why = "No bank came from the instrument within " +
                          std::to_string(BankReplyTimeout / 1000) + " seconds.";
                return false;
            }
            PauseWhilePolling();
            continue;
        }
        last = GetTickCount();
        if (byte == 0xF0) {
            message.assign(1, byte);
            inMessage = true;
            continue;
        }
        if (!inMessage)
            continue;  // the rest of another message
        message.push_back(byte);
        if (message.size() == 6 && !IsBankDumpHeader(message.data(), message.size())) {
            inMessage = false;  // another message: skipped
            continue;
        }
        if (byte == 0xF7) {
            inMessage = false;
            if (message.size() < 6)
                continue;
            if (message.size() != BankDumpSize) {
                why = "The bank was " + std::to_string(message.size()) + " bytes long, not " +
                      std::to_string(BankDumpSize) + ".";
                return false;
            }
            dump = std::move(message);
            return true;
        }
        if (message.size() >= BankDumpSize) {
            why = "The bank was longer than " + std::to_string(BankDumpSize) + " bytes.";
            return false;
        }
    }
}
