#pragma once
// The MIDI libraries (ALSA, JACK, RtMidi) print their own diagnostics on standard error, many
// lines for one failure such as "no JACK server". We report failures ourselves, in one line
// each, so their printing is turned off.

#include <iosfwd>
#include <sstream>

// Turns off the messages that ALSA and JACK print themselves. Call it once, early.
void SilenceMidiLibraryMessages();

// Keeps what is written to std::cerr (where RtMidi prints before an error callback can be set)
// for the lifetime of the object, and puts std::cerr back after it.
class CaptureStandardError {
public:
    CaptureStandardError();
    ~CaptureStandardError();
    CaptureStandardError(const CaptureStandardError&) = delete;
    CaptureStandardError& operator=(const CaptureStandardError&) = delete;
    std::string Text() const { return captured_.str(); }

private:
    std::ostringstream captured_;
    std::streambuf* original_;
};
