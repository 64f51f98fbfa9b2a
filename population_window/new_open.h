#pragma once
// New and Open: the MDI client's commands that create population windows, and the hooks
// through which the `mutara` executable gives them to the client.

#include <QString>

#include "population_window_hooks.h"

class OChild;
class OClient;

// The factory of population windows: a window for a new population when fileToOpen is empty,
// else for the population in that file. A file that cannot be read, or that is not a
// population file, is reported in a message box naming it and saying why, and no window is
// created (nullptr). The path is kept as given; file names are case-sensitive.
OChild* InitChild(OClient& client, const QString& fileToOpen);

void CmFileNew(OClient& client);   // 24331: a new, empty population titled "Untitled"
void CmFileOpen(OClient& client);  // 24332: the open dialog, then a window for the chosen file

// New, Open and the command line's FILE arguments, for OClient::SetPopulationWindowHooks.
OPopulationWindowHooks PopulationWindowHooks();
