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

// Lets the JACK server begin two more process cycles (and at least one period of the real
// clock pass), for at most `timeoutMs` milliseconds; at once when no server is reachable.
//
// RtMidi's JACK output frees its message buffer before it closes its client, while the
// client's process thread may still be in a cycle that reads it. Closing the port first
// (closePort: no cycle that begins after it looks at the buffer) and then waiting here before
// the object is destroyed gives a cycle that was in flight the time of two more to end.
void LetJackCyclesPass(unsigned timeoutMs = 2000);
