#pragma once
// Connections of JACK ports as the server's process cycle sees them. A connection that a
// client has just made reaches the process cycle a little later, and MIDI sent in between is
// lost; code that connects and then sends at once waits here first.

#include <cstddef>
#include <string>

// Connections of the JACK port `port` ("client:port") now, or 0 when there is no such port or
// no server.
std::size_t JackConnectionCount(const std::string& port);

// Waits until `port` has at least `count` connections, for at most `timeoutMs` milliseconds
// of the real clock; false when the time passed first.
bool WaitForJackConnections(const std::string& port, std::size_t count, unsigned timeoutMs);
