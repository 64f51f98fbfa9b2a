// mutara: breeds voices for a four-operator FM synthesizer by interactive evolution.
//
// The program's entry sits above the shell (app/) and the population window
// (population_window/): it composes the two, so that neither includes the other's top. It also
// makes the built-in synthesizer, which joins the MIDI device lists before any port opens.

#include "app/application.h"
#include "instrument/builtin_synth.h"
#include "population_window/new_open.h"  // New, Open and FILE arguments come from the population window

int main(int argc, char** argv) {
    if (OApplication::AsksOnlyForText(argc, argv))
        return OApplication::AnswerOnTerminal(argc, argv);
    OBuiltinSynth synth;
    OApplication application(argc, argv);
    application.SetPopulationWindowHooks(PopulationWindowHooks());
    return application.Run();
}
