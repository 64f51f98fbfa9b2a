#pragma once
// One undoable change of a population window's document: the population and the current cell as
// they were before the change and as the change left them, its breeding options included. Undo puts
// the first back, redo the second; nothing is bred or received again, so redo gives back exactly
// what the step made.
//
// A state shares each individual that is unchanged with the state it was made from, so a step
// keeps only what it changed: one individual for a kill or a rename (about 0.3 kB, with the
// state's 32 pointers 1 kB), the replaced ones for an evolve (at most a population, 9 kB).

#include <QUndoCommand>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>

#include "genetics/population.h"

class OPopulationDocument;

struct OPopulationState {
    std::uint16_t generation = 0;
    std::array<std::shared_ptr<const OChromosome>, OPopulation::Size> individuals;
    std::int16_t column = 0;  // the current cell
    std::int16_t row = 0;
    BreedingOptions options;  // what the population's breeding aims at, its locks included

    // The state of `population` with the current cell at column, row; each individual that is
    // the same as in `like` (when given) is shared with it.
    static std::shared_ptr<const OPopulationState> Of(const OPopulation& population, int column,
                                                      int row, const OPopulationState* like);

    bool Holds(const OPopulation& population, int column, int row) const;
    void PutInto(OPopulation& population) const;
};

class OPopulationStep : public QUndoCommand {
public:
    // How soon a step must follow the one before to join it, when both have the same merge key.
    static constexpr std::chrono::milliseconds MergeWindow{1500};

    // The change is already made when the step is pushed: the first redo does nothing. A step
    // with a merge key (0 or above; -1: none) joins the step on top of the stack when that one
    // has the same key, left exactly the state this one starts from and was made less than
    // MergeWindow before: a run of edits of one parameter is undone as one step.
    OPopulationStep(OPopulationDocument& document, const QString& text,
                    std::shared_ptr<const OPopulationState> before,
                    std::shared_ptr<const OPopulationState> after, int mergeKey = -1);

    void undo() override;
    void redo() override;
    int id() const override { return mergeKey < 0 ? -1 : MergeId; }
    bool mergeWith(const QUndoCommand* other) override;

    const std::shared_ptr<const OPopulationState>& Before() const { return before; }
    const std::shared_ptr<const OPopulationState>& After() const { return after; }

private:
    OPopulationDocument& document;                   // the document the step changes
    std::shared_ptr<const OPopulationState> before;  // the state the change started from
    std::shared_ptr<const OPopulationState> after;   // the state the change left
    bool done = true;                                // the document holds `after`
    int mergeKey = -1;                               // steps of one key may join; -1: none
    std::chrono::steady_clock::time_point made;      // when the change (its last part) was made

    static constexpr int MergeId = 1;  // the stack's id of every step that has a merge key
};
