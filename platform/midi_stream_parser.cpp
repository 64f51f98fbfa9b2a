#include "platform/midi_stream_parser.h"

namespace {

// Data bytes that follow a status byte, by its high nibble (channel messages) or, for system
// common messages, by the whole byte.
int DataBytesFor(std::uint8_t status) {
    switch (status & 0xF0) {
    case 0xC0:
    case 0xD0:
        return 1;
    case 0xF0:
        switch (status) {
        case 0xF1:
        case 0xF3:
            return 1;
        case 0xF2:
            return 2;
        default:
            return 0;
        }
    default:
        return 2;
    }
}

}  // namespace

void MidiStreamParser::Parse(std::uint8_t byte, Receiver& receiver) {
    if (byte >= 0xF8) {  // real-time: a message of its own, even inside system exclusive
        receiver.ShortMessage(byte, 0, 0);
        return;
    }
    if (inSysEx_) {
        if (byte < 0x80 || byte == 0xF7) {
            receiver.SysExByte(byte);
            if (byte == 0xF7)
                inSysEx_ = false;
            return;
        }
        // Cut short by another status: the unfinished message is dropped.
        inSysEx_ = false;
        receiver.SysExCut();
    }
    if (byte == 0xF0) {
        inSysEx_ = true;
        runningStatus_ = 0;
        receiver.SysExByte(byte);
        return;
    }
    if (byte >= 0x80) {
        dataCount_ = 0;
        runningStatus_ = byte == 0xF7 ? 0 : byte;
        if (runningStatus_ != 0 && DataBytesFor(byte) == 0) {
            if (byte == 0xF6)
                receiver.ShortMessage(byte, 0, 0);
            runningStatus_ = 0;
        }
        return;
    }
    if (runningStatus_ == 0)
        return;  // a data byte without status
    data_[dataCount_++] = byte;
    if (dataCount_ == DataBytesFor(runningStatus_)) {
        receiver.ShortMessage(runningStatus_, data_[0], dataCount_ > 1 ? data_[1] : 0);
        dataCount_ = 0;
        if (runningStatus_ >= 0xF0)
            runningStatus_ = 0;  // system common messages have no running status
    }
}

void MidiStreamParser::Reset() {
    inSysEx_ = false;
    runningStatus_ = 0;
    dataCount_ = 0;
}
