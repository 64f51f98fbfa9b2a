// Feeds arbitrary bytes to the .syx reader. Whatever it accepts must be voices of ours: 208
// bytes, every byte within its gene's range, correct checksums, nothing left to clamp; and
// written out as a bank (or as voices) and read again, the same voices.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "genetics/voice.h"
#include "sysex/packed_voice.h"
#include "sysex/syx_file.h"

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SyxContents contents;
    std::string error;
    const bool accepted = ReadSyx(data, size, SyxReadOptions{size % 2 == 1}, contents, error);
    Check(accepted == error.empty());
    if (!accepted) {
        Check(contents.voices.empty());
        return 0;
    }
    Check(!contents.voices.empty());
    Check(contents.voices.size() == contents.banks * BankVoices + contents.singleVoices);
    std::vector<const std::uint8_t*> blocks;
    std::vector<std::uint8_t> written;
    for (const std::vector<std::uint8_t>& voice : contents.voices) {
        Check(voice.size() == VoiceLength());
        std::vector<std::uint8_t> copy = voice;
        Check(ClampForInstrument(copy.data()) == 0);
        FixVoiceChecksums(copy.data());
        Check(copy == voice);
        if (blocks.size() < BankVoices)
            blocks.push_back(voice.data());
        const std::vector<std::uint8_t> dump = VoiceDumpOf(voice.data());
        Check(dump == voice);
    }
    const std::vector<std::uint8_t> bank = BankDumpOf(blocks);
    SyxContents again;
    Check(ReadSyx(bank.data(), bank.size(), SyxReadOptions{}, again, error));
    for (std::size_t v = 0; v < blocks.size(); ++v)
        Check(again.voices[v] == contents.voices[v]);
    return 0;
}
