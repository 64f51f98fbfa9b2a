#pragma once
// Command numbers shared by the menu, the accelerator keys, the tool bar and the instrument's
// remote-control keys. Each is offered to the active population window first, then to the
// MDI client, then to the main window; the first that handles it carries it out.

using CommandId = int;

namespace Cmd {
// clang-format off
inline constexpr CommandId Receive       = 201;   // receive an individual from the MIDI device  (population window)
inline constexpr CommandId Kill          = 202;   // delete (kill) the current individual        (population window)
inline constexpr CommandId Rename        = 203;   // rename the current individual               (population window)
inline constexpr CommandId Evolve        = 204;   // evolve the population into the next generation (population window)
inline constexpr CommandId Locks         = 206;   // lock parts of the voice for evolve          (population window)
inline constexpr CommandId MidiSetup     = 301;   // MIDI setup                                  (MDI client)
inline constexpr CommandId GeneticsSetup = 302;   // genetics setup                              (MDI client)
inline constexpr CommandId Home          = 1000;  // select the first individual                 (population window)
inline constexpr CommandId Up            = 1001;  // select the individual above                 (population window)
inline constexpr CommandId Down          = 1002;  // select the individual below                 (population window)
inline constexpr CommandId Left          = 1003;  // select the individual to the left           (population window)
inline constexpr CommandId Right         = 1004;  // select the individual to the right          (population window)
inline constexpr CommandId Next          = 1005;  // next individual, reading order, wrapping    (population window)
inline constexpr CommandId Previous      = 1006;  // previous individual, reading order, wrapping (population window)
inline constexpr CommandId Send          = 1007;  // send the current individual to the MIDI device (population window)
inline constexpr CommandId Exit          = 24310; // exit                                        (main window)
inline constexpr CommandId FileNew       = 24331; // new population                              (MDI client)
inline constexpr CommandId FileOpen      = 24332; // open population                             (MDI client)
inline constexpr CommandId FileSave      = 24333; // save population                             (population window)
inline constexpr CommandId FileSaveAs    = 24334; // save population as                          (population window)
inline constexpr CommandId FileClose     = 24335; // close the active population window          (MDI client)
inline constexpr CommandId HelpContents  = 24341; // help contents (F1)                          (MDI client)
inline constexpr CommandId HelpKeyboard  = 24342; // help on the keyboard                        (MDI client)
inline constexpr CommandId About         = 24346; // about                                       (MDI client)
inline constexpr CommandId Cascade       = 24361; // cascade windows                             (MDI client)
inline constexpr CommandId Tile          = 24362; // tile windows side by side                   (MDI client)
inline constexpr CommandId ZoomIn        = 24363; // the grids one zoom step larger              (MDI client)
inline constexpr CommandId ZoomOut       = 24364; // the grids one zoom step smaller             (MDI client)
inline constexpr CommandId ActualSize    = 24365; // the grids at 100 %                          (MDI client)
inline constexpr CommandId VoicePanel    = 24366; // show or hide the voice panel                (main window)
inline constexpr CommandId HistoryWindow = 24367; // the History window: every voice heard      (MDI client)
inline constexpr CommandId Undo          = 24321; // undo the last change of the population      (population window)
inline constexpr CommandId Redo          = 24320; // redo the change undone last                 (population window)
// System-exclusive files and banks.
inline constexpr CommandId SendBank      = 210;   // send the population as the instrument's bank (population window)
inline constexpr CommandId ReceiveBank   = 211;   // receive the instrument's bank as a population (MDI client)
inline constexpr CommandId FileImport    = 24390; // import voices or a bank from a .syx file     (MDI client)
inline constexpr CommandId ExportVoice   = 24391; // export the current individual as a .syx voice (population window)
inline constexpr CommandId ExportBank    = 24392; // export the population as a .syx bank        (population window)
// The built-in synthesizer.
inline constexpr CommandId Play          = 205;   // play the current individual's audition again (population window)
inline constexpr CommandId HoldA         = 207;   // hold the current voice as A, to compare against (population window)
inline constexpr CommandId Favourite     = 208;   // mark the current voice a favourite in the history (population window)
inline constexpr CommandId SynthSetup    = 303;   // synthesizer setup                           (MDI client)
// Breeding toward a recorded sound.
inline constexpr CommandId BreedTowardSound = 24393; // search voices that sound like a recording (MDI client)
inline constexpr CommandId PlayTarget    = 209;   // play the recording the population was bred toward (population window)
// clang-format on
}  // namespace Cmd
