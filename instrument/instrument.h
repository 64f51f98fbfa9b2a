#pragma once
// The virtual instrument's behaviour, apart from any MIDI system: it keeps one voice (the edit
// buffer), answers the bulk-dump request with that voice as its four-message dump, takes in
// voice messages sent to it (each message with a correct checksum replaces its part of the
// voice; one with a wrong checksum is ignored), and describes every message it receives in one
// line of log.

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

    VirtualInstrument();  // the voice "INIT VOICE", its checksums correct

    Reaction Receive(const Message& message);

    // The four messages of the current voice.
    std::vector<Message> VoiceDump() const;

    // Note-on with velocity 0 on `channel` (0-15): the key release the remote control uses.
    static Message KeyRelease(std::uint8_t channel, std::uint8_t key);

    // Replaces the voice by a 208-byte block; false (and nothing changes) for another length.
    bool SetVoice(const std::vector<std::uint8_t>& block);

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

    std::vector<std::uint8_t> voice_;
    std::vector<Part> parts_;
    unsigned voicesReceived_ = 0;
};
