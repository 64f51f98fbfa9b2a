#pragma once
// The virtual instrument's behaviour, apart from any MIDI system: it keeps one voice (the edit
// buffer), answers the bulk-dump request with that voice as its four-message dump, takes in
// voice messages sent to it (each message with a correct checksum replaces its part of the
// voice; one with a wrong checksum is ignored), and describes every message it receives in one
// line of log. It also keeps 32 internal voices, a bank of 128-byte packed voices: the bank
// request (F0 43 2n 04 F7) is answered with the bank dump, and a bank dump with a correct
// checksum replaces all 32 (one line of log, not the 4104 bytes).
//
// Device numbers: n, 0-15, in the low half of byte 2 of every message.
//   request   F0 43 2n ...   any n is answered
//   answer    F0 43 0n ...   the n it was asked with, in every message of the answer
//   stored    F0 43 00 ...   a voice taken in keeps device byte 0, whatever it came with

#include <cstdint>
#include <string>
#include <vector>

class VirtualInstrument {
public:
    using Message = std::vector<std::uint8_t>;

    // What one received message led to.
    struct Reaction {
        std::string log;              // one line, no newline
        std::vector<Message> answer;  // messages to send back, in order
    };

    VirtualInstrument();  // "INIT VOICE" (genetics/initial_voice.h), also in all 32 slots

    Reaction Receive(const Message& message);

    // The four messages of the current voice, as device `device` (0-15) sends them.
    std::vector<Message> VoiceDump(std::uint8_t device = 0) const;

    // Note-on with velocity 0 on `channel` (0-15): the key release the remote control uses.
    static Message KeyRelease(std::uint8_t channel, std::uint8_t key);

    // Replaces the voice by a 208-byte block; false (and nothing changes) for another length.
    bool SetVoice(const std::vector<std::uint8_t>& block);

    // The 32 internal voices as one bank dump (4104 bytes, device byte 0n).
    Message BankDump(std::uint8_t device = 0) const;
    // Replaces the internal voices by those of `voices` (208-byte blocks, the first 32; slots
    // beyond them keep their voice). False, and nothing changes, for a block of another length.
    bool SetBank(const std::vector<std::vector<std::uint8_t>>& voices);
    // The internal voice in slot 0-31, unpacked to a voice block.
    std::vector<std::uint8_t> BankVoice(std::size_t slot) const;
    unsigned BanksReceived() const { return banksReceived_; }

    const std::vector<std::uint8_t>& Voice() const { return voice_; }
    std::string VoiceName() const;
    unsigned VoicesReceived() const { return voicesReceived_; }  // last messages taken in

    static std::string Hex(const Message& message);

private:
    struct Part {
        std::size_t begin;   // first position in the voice block
        std::size_t length;  // bytes, F0 to F7
    };

    int MatchPart(const Message& message) const;  // index of the part it is, or -1

    Reaction ReceiveBank(const Message& message, const std::string& hex);

    std::vector<std::uint8_t> voice_;
    std::vector<Part> parts_;
    unsigned voicesReceived_ = 0;
    std::vector<std::uint8_t> bank_;  // the 32 packed voices, 4096 bytes
    unsigned banksReceived_ = 0;
};
