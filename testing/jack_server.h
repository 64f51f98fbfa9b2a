#pragma once
// For tests that stop and start a JACK server of their own (the build's server script); the
// target defines MUTARA_JACK_SCRIPT and MUTARA_JACK_STATE_DIR.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

// The name of a test's own server: the build's test server name with `role` after it. JACK
// keeps a server's name in its registry of at most eight servers even after the server has
// stopped, and gives the place back only to a server of the same name: a fixed name per build
// and role keeps repeated runs from filling the registry, and two checkouts apart.
// The build's name is read once, before a test sets JACK_DEFAULT_SERVER to its own server.
inline std::string OwnServerName(const char* role) {
    static const std::string base = [] {
        const char* name = std::getenv("JACK_DEFAULT_SERVER");
        return std::string(name && *name ? name : "mutara-test");
    }();
    return base + "-" + role;
}

// Starts or stops a test's own JACK server (the build's server script). A start must get
// the name itself: a server just stopped may still hold it for a moment ("server already
// active"), and then the script's fallback name is stopped again and the start retried.
inline bool Server(const char* action, const std::string& name) {
    const std::string dir = std::string(MUTARA_JACK_STATE_DIR) + "/" + name;
    auto run = [&](const char* what) {
        const std::string command = std::string(MUTARA_JACK_SCRIPT) + " " + what + " " + name +
                                    " " + dir + " >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    };
    if (std::string(action) == "stop")
        return run("stop");
    // Until the last server of that name has let go of it.
    const std::string gone = "jack_wait -s " + name + " -c 2>/dev/null | grep -q '^running'";
    for (int wait = 0; wait < 50 && std::system(gone.c_str()) == 0; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (run("start")) {
            std::ifstream file(dir + "/server-name");
            std::string running;
            std::getline(file, running);
            if (running == name)
                return true;
            run("stop");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return false;
}

// A JACK server of the test's own, named after `role`: this process's clients use it, no pid of
// an earlier run is left, and it is stopped when the test ends.
struct OwnServer {
    explicit OwnServer(const char* role) : name(OwnServerName(role)) {
        setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
        setenv("MUTARA_MIDI_API", "jack", 1);
        std::filesystem::remove_all(std::string(MUTARA_JACK_STATE_DIR) + "/" + name);
    }
    ~OwnServer() { Server("stop", name); }
    const std::string name;
};
