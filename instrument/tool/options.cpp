/*
 * Turns the command line into an Options struct and holds the help text. ParseOptions walks the
 * arguments once, left to right, and each option writes straight into its field, so an absent
 * option leaves the struct's default and a repeated one keeps its last value. Values with a fixed
 * set or range are checked where they are read, and the first wrong one ends the parse with a
 * message on standard error. File, port and client names are stored without a check.
 */
#include "instrument/tool/options.h"

#include <cstdio>
#include <cstdlib>

namespace tool {

namespace {

// A raw string, printed exactly as it is laid out here, line breaks included. The defaults and
// ranges it gives are written again in Options and in the checks of ParseOptions, so a change to
// one of them has to be made in each place.
const char* const Usage = R"(Usage: mutara-instrument [OPTION]...
A virtual FM instrument for Mutara. It opens one MIDI input and one MIDI output port, keeps one
voice, answers Mutara's voice dump request with that voice, takes in voices sent to it (each
message with a correct checksum), keeps 32 internal voices that the bank request fetches and a
bank dump replaces, logs every message it receives on standard output, one line each, and plays
the instrument's remote-control keys on command. It can be heard: every voice taken in is
played through its FM engine (C3, velocity 100, 0.8 s), and notes, sustain pedal, pitch bend,
modulation wheel, breath controller, foot controller and aftertouch sent to its input play the
current voice.

Options:
  --api alsa|jack       MIDI system (default: $MUTARA_MIDI_API, else the ALSA sequencer, or
                        JACK when there is no sequencer)
  --name NAME           client name (default "mutara-instrument"); the ports are NAME:in
                        (input) and NAME:out (output) on JACK, NAME:in and NAME-out:out on
                        the ALSA sequencer
  --connect-from PORT   connect the input from this output port (its full name, or a part of
                        it), for example "Mutara:out"
  --connect-to PORT     connect the output to this input port
  --channel N           MIDI channel 1-16 of the remote-control keys (default 1)
  --voice FILE          start with the 208-byte voice block in FILE (default "INIT VOICE")
  --bank FILE           start with the internal voices in FILE, a .syx file with a bank or
                        voices (default: 32 times "INIT VOICE")
  --message-gap MS      wait MS milliseconds between the messages of a voice dump it sends,
                        as a slow instrument does (default 0)
  --audio alsa|pulse|jack|none
                        audio output (default: JACK with --api jack, else the platform's
                        default output: PulseAudio or PipeWire, else ALSA); $MUTARA_AUDIO_API
                        overrides it. Over JACK it plays through NAME:out_L and NAME:out_R,
                        connected to the system's playback ports when there are any; when no
                        output answers, the instrument plays silently
  --timestamps          begin every log line with the monotonic clock, in seconds
  --list                list the MIDI system's ports and exit
  --help                show this help and exit

Commands on standard input, one a line:
  kill, previous, next  release key 94, 95 or 96 (note-on, velocity 0): the remote control
  keys                  release all three, in this order
  dump                  send the voice, as if started on the instrument by hand
  bank                  print the 32 internal voices as their bank dump
  voice                 print the current voice
  play                  play the audition of the current voice again
  quit                  end the program (so do Ctrl-C and SIGTERM)
When standard input ends, the instrument goes on until it is stopped.

Exit status: 0 when stopped, 1 when no MIDI system can be reached or a port cannot be opened,
2 for a wrong option.
)";

}  // namespace

bool ParseOptions(int argc, char** argv, Options& options) {
    // Starts at 1 because argv[0] is the program's name. A false return does not undo earlier
    // options: with "--channel 5 --foo" the channel is already 5 when --foo is refused.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Takes the argument after the option as its value. It captures i by reference and moves
        // it on, so the loop does not read the value as an option of its own. Whatever follows is
        // taken, even when it looks like an option: "--name --list" sets the name to "--list" and
        // lists nothing.
        auto value = [&](std::string& target) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "mutara-instrument: %s needs a value\n", arg.c_str());
                return false;
            }
            target = argv[++i];
            return true;
        };
        std::string channel;
        // Ends the program here instead of returning, because false stands for a wrong option and
        // true would start the instrument. Arguments before --help have been checked by then;
        // those after it are not looked at.
        if (arg == "--help" || arg == "-h") {
            std::fputs(Usage, stdout);
            std::exit(0);
        } else if (arg == "--api") {
            if (!value(options.api))
                return false;
            // The value is stored before it is checked, so after a false return the field can hold
            // the refused text.
            if (options.api != "alsa" && options.api != "jack") {
                std::fprintf(stderr, "mutara-instrument: --api takes alsa or jack\n");
                return false;
            }
        } else if (arg == "--name") {
            if (!value(options.name))
                return false;
        } else if (arg == "--connect-from") {
            if (!value(options.connectFrom))
                return false;
        } else if (arg == "--connect-to") {
            if (!value(options.connectTo))
                return false;
        } else if (arg == "--channel") {
            if (!value(channel))
                return false;
            char* end = nullptr;
            long n = std::strtol(channel.c_str(), &end, 10);
            // strtol leaves end at the first character it could not use, so "5x" is refused for
            // its rest. Text without digits gives 0, which the lower bound refuses.
            if (*end || n < 1 || n > 16) {
                std::fprintf(stderr, "mutara-instrument: --channel takes 1 to 16\n");
                return false;
            }
            options.channel = static_cast<unsigned>(n);
        } else if (arg == "--voice") {
            if (!value(options.voiceFile))
                return false;
        } else if (arg == "--bank") {
            if (!value(options.bankFile))
                return false;
        } else if (arg == "--message-gap") {
            std::string gap;
            if (!value(gap))
                return false;
            char* end = nullptr;
            long n = std::strtol(gap.c_str(), &end, 10);
            // Here 0 is a valid value, so the range cannot catch an empty value, for which strtol
            // also gives 0 with nothing left over; it needs its own test. A number too large for
            // long is clamped by strtol to the largest long and fails the upper bound.
            if (gap.empty() || *end || n < 0 || n > 60000) {
                std::fprintf(stderr, "mutara-instrument: --message-gap takes 0 to 60000\n");
                return false;
            }
            options.messageGap = static_cast<unsigned>(n);
        } else if (arg == "--audio") {
            if (!value(options.audio))
                return false;
            if (options.audio != "alsa" && options.audio != "pulse" && options.audio != "jack" &&
                options.audio != "none") {
                std::fprintf(stderr,
                             "mutara-instrument: --audio takes alsa, pulse, jack or none\n");
                return false;
            }
        } else if (arg == "--timestamps") {
            // A switch takes no value: in "--timestamps yes" the word "yes" is read in the next
            // turn and refused as unknown.
            options.timestamps = true;
        } else if (arg == "--list") {
            options.list = true;
        } else {
            // There are no positional arguments, so a bare word ends up here as well.
            std::fprintf(stderr, "mutara-instrument: unknown option %s\n", arg.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace tool
