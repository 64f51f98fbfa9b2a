/*
 * Takes snapshots of a population and lets an undo step swap between two of them. Of builds a
 * snapshot, sharing unchanged individuals with an earlier one; Holds compares a snapshot with a
 * live population, and PutInto copies it back. The step itself only hands its snapshots to the
 * document's Restore and tracks in `done` which side is in force.
 */
#include "population_window/undo_step.h"

#include "population_window/population_document.h"

namespace {

// Has to cover every field that undo must bring back: a difference missed here makes Of share the
// old individual, and the change is lost from the snapshot.
bool SameIndividual(const OChromosome& a, const OChromosome& b) {
    return std::equal(std::begin(a.name), std::end(a.name), std::begin(b.name)) && a.age == b.age &&
           a.children == b.children && a.flags == b.flags && a.length == b.length &&
           a.data == b.data && a.lineage == b.lineage;
}

}  // namespace

std::shared_ptr<const OPopulationState> OPopulationState::Of(const OPopulation& population,
                                                             int column, int row,
                                                             const OPopulationState* like) {
    auto state = std::make_shared<OPopulationState>();
    state->generation = population.generation;
    state->column = static_cast<std::int16_t>(column);
    state->row = static_cast<std::int16_t>(row);
    state->options = population.options;
    for (std::size_t i = 0; i < OPopulation::Size; ++i) {
        const OChromosome& individual = population.individuals[i];
        // `like` must have all its pointers filled, as Of leaves them; a default-constructed state
        // holds null ones.
        if (like && SameIndividual(*like->individuals[i], individual)) {
            state->individuals[i] = like->individuals[i];
        } else {
            state->individuals[i] = std::make_shared<const OChromosome>(individual);
        }
    }
    return state;
}

bool OPopulationState::Holds(const OPopulation& population, int column, int row) const {
    if (this->column != column || this->row != row || generation != population.generation ||
        options != population.options) {
        return false;
    }
    for (std::size_t i = 0; i < OPopulation::Size; ++i) {
        if (!SameIndividual(*individuals[i], population.individuals[i])) {
            return false;
        }
    }
    return true;
}

// Leaves the current cell to the caller: column and row are not applied here.
void OPopulationState::PutInto(OPopulation& population) const {
    population.generation = generation;
    population.options = options;
    for (std::size_t i = 0; i < OPopulation::Size; ++i) {
        population.individuals[i] = *individuals[i];
    }
}

OPopulationStep::OPopulationStep(OPopulationDocument& document, const QString& text,
                                 std::shared_ptr<const OPopulationState> before,
                                 std::shared_ptr<const OPopulationState> after, int mergeKey)
    : QUndoCommand(text), document(document), before(std::move(before)), after(std::move(after)),
      mergeKey(mergeKey), made(std::chrono::steady_clock::now()) {}

bool OPopulationStep::mergeWith(const QUndoCommand* other) {
    const auto* next = dynamic_cast<const OPopulationStep*>(other);
    // The states are compared by pointer, so an equal state built separately does not join.
    if (next == nullptr || next->mergeKey != mergeKey || mergeKey < 0 || !done ||
        next->before != after || next->made - made >= MergeWindow) {
        return false;
    }
    // `before` stays, so one undo goes back past the whole run. Moving `made` on measures the
    // window from the latest edit: edits at 0, 1000 and 2000 ms all join.
    after = next->after;
    made = next->made;
    return true;
}

void OPopulationStep::undo() {
    document.Restore(*before);
    done = false;
}

void OPopulationStep::redo() {
    if (done) {
        return;  // pushed: the window made the change itself
    }
    document.Restore(*after);
    done = true;
}
