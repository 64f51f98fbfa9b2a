// Part of every executable whose tests run on the JACK test server (MutaraJack.cmake). The
// server may run under another name than the configured one: its start script tries other
// names when a start fails, and writes the name that worked to a file. Before any test runs,
// a process that was given the configured name in JACK_DEFAULT_SERVER gets the name from that
// file instead, so that it and the programs it starts reach the server that runs.

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

bool UseTheRunningServersName() {
    const char* given = std::getenv("JACK_DEFAULT_SERVER");
    if (!given || std::string(given) != MUTARA_JACK_CONFIGURED_SERVER)
        return false;
    std::ifstream file(MUTARA_JACK_SERVER_NAME_FILE);
    std::string name;
    if (!std::getline(file, name) || name.empty())
        return false;
    return setenv("JACK_DEFAULT_SERVER", name.c_str(), 1) == 0;
}

[[maybe_unused]] const bool serverNameTaken = UseTheRunningServersName();

}  // namespace
