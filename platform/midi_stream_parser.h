#pragma once
// Splits a MIDI byte stream, arriving in pieces of any size, into its messages: short messages
// (running status understood), system-exclusive bytes one at a time, and real-time bytes,
// which stand alone even inside a system-exclusive message.

#include <cstdint>

class MidiStreamParser {
public:
    // Where the messages go; called from inside Parse.
    class Receiver {
    public:
        // A complete short message; unused data bytes are 0.
        virtual void ShortMessage(std::uint8_t status, std::uint8_t first, std::uint8_t second) = 0;
        // One byte of a system-exclusive message: its 0xF0, its data bytes, its 0xF7.
        virtual void SysExByte(std::uint8_t byte) = 0;
        // The system-exclusive message in progress was cut short by another status byte.
        virtual void SysExCut() = 0;

    protected:
        ~Receiver() = default;
    };

    void Parse(std::uint8_t byte, Receiver& receiver);
    void Reset();  // forgets the message in progress and the running status

private:
    bool inSysEx_ = false;            // between 0xF0 and its end
    std::uint8_t runningStatus_ = 0;  // status of the short message being collected, 0: none
    std::uint8_t data_[2] = {0, 0};   // its data bytes so far
    int dataCount_ = 0;
};
