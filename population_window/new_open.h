#pragma once
// New and Open: the MDI client's commands that create population windows, and the hooks
// through which the `mutara` executable gives them to the client.

#include <QString>
#include <cstdint>
#include <vector>

#include "app/population_window_hooks.h"
#include "genetics/lineage.h"

class OChild;
class OClient;
class OPopulation;

// The factory of population windows: a window for a new population when fileToOpen is empty,
// else for the population in that file. A file that cannot be read, or that is not a
// population file, is reported in a message box naming it and saying why, and no window is
// created (nullptr). A file with damaged voices opens, and then a message box (a warning,
// captioned DamagedVoicesCaption) names them: they are dead, kept as the file holds them. The
// path is kept as given; file names are case-sensitive. A file that a window holds already
// (the same file by its canonical path) is not opened again: that window comes forward and is
// returned.
OChild* InitChild(OClient& client, const QString& fileToOpen);

// The population window that holds the file at `path` already (by its canonical path), or
// nullptr; a window that is closing does not count.
OChild* WindowOfFile(OClient& client, const QString& path);
inline constexpr const char* DamagedVoicesCaption = "Damaged voices";

void CmFileNew(OClient& client);   // 24331: a new, empty population titled "Untitled"
void CmFileOpen(OClient& client);  // 24332: the open dialog, then a window for the chosen file

// A new window "Untitled", generation 0, whose individuals 0, 1, ... take `voices` (at most
// 32; the places beyond stay empty, for Evolve to fill), each with its lineage from `lineages`
// (unknown beyond it). `record`: each voice is recorded in the archive as it comes in.
OChild* InitChildWithVoices(OClient& client, const std::vector<std::vector<std::uint8_t>>& voices,
                            const std::vector<Lineage>& lineages = {}, bool record = false);
// A new window "Untitled" that holds `population` as it is (its generation, names, ages and
// options), modified.
OChild* InitChildWithPopulation(OClient& client, const OPopulation& population);

// Import of a .syx file: a bank or several voices opens as a new population; a single voice
// goes into the current cell of the active population window, or into a new population when
// none is open. A file that cannot be read or holds no voice is reported in a message box
// naming it and saying why, and nothing changes. Bad checksums are accepted when the settings'
// Midi section has AcceptBadChecksums=1.
void ImportFile(OClient& client, const QString& path);
void CmFileImport(OClient& client);  // 24390: the open dialog for .syx, then ImportFile
// 211: the instrument's bank as a new population. It runs while the window goes on: a wait
// cursor and "Receiving the bank..." in the status bar until the bank is in (a new window),
// the receive has failed (the error message) or Escape has cancelled it (nothing opens). One
// receive at a time uses the input: another one meanwhile only beeps. A client destroyed
// meanwhile gives it up quietly.
void CmReceiveBank(OClient& client);
bool ReceivingBank(const OClient& client);
void CancelReceiveBank(OClient& client);

// New, Open and the command line's FILE arguments, for OClient::SetPopulationWindowHooks.
OPopulationWindowHooks PopulationWindowHooks();
