/*
 * Replaces the ALSA and JACK message handlers with empty functions, and captures std::cerr by
 * swapping its stream buffer.
 */
#include "platform/midi_library_messages.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <cstdarg>
#include <iostream>

namespace {

void IgnoreJackMessage(const char*) {}

void IgnoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void SilenceMidiLibraryMessages() {
    jack_set_error_function(IgnoreJackMessage);
    jack_set_info_function(IgnoreJackMessage);
    snd_lib_error_set_handler(IgnoreAlsaMessage);
}

// rdbuf returns the buffer it replaces; captured_ is declared before original_, so it already
// exists here.
CaptureStandardError::CaptureStandardError() : original_(std::cerr.rdbuf(captured_.rdbuf())) {}

CaptureStandardError::~CaptureStandardError() {
    std::cerr.rdbuf(original_);
}
