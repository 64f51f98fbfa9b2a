#pragma once
// The commands that create population windows live with the population window; the shell only
// routes to them. The `mutara` executable installs them (OApplication::SetPopulationWindowHooks)
// so that the shell's library builds and is tested without the population window.

#include <functional>

#include <QString>

class OClient;

struct OPopulationWindowHooks {
    std::function<void(OClient& client)> fileNew;   // command 24331, New
    std::function<void(OClient& client)> fileOpen;  // command 24332, Open (runs the open dialog)
    // A FILE argument of the command line, opened as Open opens the file chosen in its dialog.
    std::function<void(OClient& client, const QString& path)> openPath;
    // Import: the file dialog, then importPath with the chosen .syx file.
    std::function<void(OClient& client)> fileImport;
    // A .syx file imported: a bank or several voices as a new population, one voice into the
    // active population window's current cell (a new population when none is open).
    std::function<void(OClient& client, const QString& path)> importPath;
    // Receive bank: the instrument's 32 voices as a new population.
    std::function<void(OClient& client)> receiveBank;
    // The History window (command 24367): shown, made on first use.
    std::function<void(OClient& client)> history;
    // Breed toward a sound: a recording chosen, voices searched that sound like it, the best of
    // them opened as a new population.
    std::function<void(OClient& client)> breedTowardSound;
};
