#pragma once
// The built-in synthesizer's settings in the settings file (app/profile.h), section Synth:
//
//   Key           Value                                          Default   Read within
//   Api           alsa, pulse, jack or none; empty or missing:   empty     as written
//                 the platform's default output
//   Device        the output device by name; empty: the API's    empty     as written
//                 default
//   SampleRate    Hz                                             48000     8000-192000
//   BufferFrames  frames                                         256       16-8192
//   Audition      0 off, 1 one note, 2 chord, 3 phrase           1         0-3
//   AuditionKeys  MIDI keys separated by blanks (60 = C3)        60        1-8 keys 0-127
//   Velocity      1-127                                          100       1-127
//   Length        ms each note is held                           800       10-10000
//   Volume        %                                              100       0-100
//   EvenLoudness  1: each voice plays at an even loudness, 0: as   1         0-1
//                 it is
//
// A value is read whole: a number beyond its range or with anything but digits in it (48k, 1e9)
// reads as the default, and stderr says so; so does a missing one, and keys that are not such a
// list.

#include "instrument/builtin_synth_settings.h"

SynthSettings ReadSynthSettings();
void WriteSynthSettings(const SynthSettings& settings);
