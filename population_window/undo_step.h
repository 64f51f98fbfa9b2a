#pragma once
// One undoable change of a population window: the population and the current cell as they
// were before the change and as the change left them. Undo puts the first back, redo the
// second; nothing is bred or received again, so redo gives back exactly what the step made.
//
// A state is about 8 kB (32 voice blocks of 208 bytes with their names and counters), so a
// step keeps at most about 17 kB. A step whose "before" equals the "after" of the step below
// shares that state; moving between steps usually breaks that, because sending a voice
// rewrites its checksums in place.

#include <QUndoCommand>
#include <cstdint>
#include <memory>

#include "population.h"

class OChild;

struct OPopulationState {
    OPopulation population;   // generation and the 32 individuals: voices, names, flags, ages
    std::int16_t column = 0;  // the current cell
    std::int16_t row = 0;

    bool operator==(const OPopulationState& other) const;
};

class OPopulationStep : public QUndoCommand {
public:
    // The change is already made when the step is pushed: the first redo does nothing.
    OPopulationStep(OChild& window, const QString& text,
                    std::shared_ptr<const OPopulationState> before,
                    std::shared_ptr<const OPopulationState> after);

    void undo() override;
    void redo() override;

    const std::shared_ptr<const OPopulationState>& Before() const { return before; }
    const std::shared_ptr<const OPopulationState>& After() const { return after; }

private:
    OChild& window;
    std::shared_ptr<const OPopulationState> before;
    std::shared_ptr<const OPopulationState> after;
    bool done = true;  // the window shows `after`
};
