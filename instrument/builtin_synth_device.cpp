/*
 * Routes MIDI bytes to the core by their first byte, 0xF0 as a long message and others as short
 * ones, and passes the answers back.
 */
#include "instrument/builtin_synth_device.h"

void BuiltinSynthDevice::Take(const std::uint8_t* bytes, std::size_t count,
                              std::vector<Message>& answers) {
    if (count == 0)
        return;
    if (bytes[0] == 0xF0) {
        VirtualInstrument::Reaction reaction = core_.Receive(Message(bytes, bytes + count));
        // Appended, so that answers already in the caller's list stay.
        answers.insert(answers.end(), reaction.answer.begin(), reaction.answer.end());
    } else {
        std::vector<Message> back = core_.ReceiveShort(bytes, count);
        answers.insert(answers.end(), back.begin(), back.end());
    }
}

void BuiltinSynthDevice::Keyboard(const std::uint8_t* bytes, std::size_t count) {
    const std::vector<Message> answers = core_.ReceiveShort(bytes, count);
    if (!answers.empty())
        BuiltinMidiDeviceAnswer(answers);
}
