#pragma once
// mutara-instrument's command line: what each option sets, and --help.

#include <string>

namespace tool {

struct Options {
    std::string api;                         // "alsa", "jack"; "": $MUTARA_MIDI_API or either
    std::string name = "mutara-instrument";  // client name, and the first part of the port names
    std::string connectFrom;                 // output port to connect the input from ("": none)
    std::string connectTo;                   // input port to connect the output to ("": none)
    unsigned channel = 1;                    // 1-16, of the remote-control keys
    std::string voiceFile;                   // voice block to start with ("": INIT VOICE)
    std::string bankFile;                    // .syx file of the internal voices ("": INIT VOICEs)
    bool timestamps = false;                 // log lines begin with the monotonic clock
    unsigned messageGap = 0;                 // ms between the messages of a dump
    bool list = false;                       // list the ports and exit
    std::string audio;                       // "alsa", "pulse", "jack", "none"; empty: by --api
};

// Reads argv into `options`; false (and says why on standard error) for a wrong option. --help
// prints the usage and ends the program.
bool ParseOptions(int argc, char** argv, Options& options);

}  // namespace tool
