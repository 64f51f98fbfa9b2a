// The least a program can do to have Mutara's two JACK MIDI ports open and connected: open a
// client (named as Mutara's, without starting a server), activate it, register a MIDI input
// port "in" and a MIDI output port "out", and connect SOURCE to "in" and "out" to
// DESTINATION. Plain libjack, nothing else: startup_bench runs it beside the program as the
// base of its port figure.
//
// Usage: jack_ports_baseline SOURCE DESTINATION
// Prints the steady clock's time in seconds (as the bench's own children do) when it begins to
// open the client and when both connections are made, one a line, then closes the client.
// Exit status 1 when a step fails.

#include <jack/jack.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>

namespace {

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: jack_ports_baseline SOURCE DESTINATION\n");
        return 1;
    }
    const double opening = Now();
    jack_status_t status{};
    jack_client_t* client = jack_client_open("Mutara", JackNoStartServer, &status);
    if (!client) {
        std::fprintf(stderr, "jack_ports_baseline: cannot open a client (status %d)\n",
                     static_cast<int>(status));
        return 1;
    }
    bool ok = jack_activate(client) == 0;
    jack_port_t* in =
        ok ? jack_port_register(client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0) : nullptr;
    jack_port_t* out =
        ok ? jack_port_register(client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0)
           : nullptr;
    ok = in && out;
    // A connection that is there already counts as made, as the program takes it.
    auto connect = [&](const char* source, const char* destination) {
        const int failed = jack_connect(client, source, destination);
        return failed == 0 || failed == EEXIST;
    };
    ok = ok && connect(argv[1], jack_port_name(in)) && connect(jack_port_name(out), argv[2]);
    if (ok) {
        const double connected = Now();
        std::printf("%.6f\n%.6f\n", opening, connected);
        std::fflush(stdout);
    } else {
        std::fprintf(stderr, "jack_ports_baseline: cannot register or connect the ports\n");
    }
    jack_client_close(client);
    return ok ? 0 : 1;
}
