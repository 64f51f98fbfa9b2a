#include "undo_step.h"

#include "child.h"

namespace {

bool SameIndividual(const OChromosome& a, const OChromosome& b) {
    return std::equal(std::begin(a.name), std::end(a.name), std::begin(b.name)) && a.age == b.age &&
           a.children == b.children && a.flags == b.flags && a.length == b.length &&
           a.data == b.data;
}

}  // namespace

bool OPopulationState::operator==(const OPopulationState& other) const {
    if (column != other.column || row != other.row ||
        population.generation != other.population.generation) {
        return false;
    }
    for (std::size_t i = 0; i < OPopulation::Size; ++i) {
        if (!SameIndividual(population.individuals[i], other.population.individuals[i])) {
            return false;
        }
    }
    return true;
}

OPopulationStep::OPopulationStep(OChild& window, const QString& text,
                                 std::shared_ptr<const OPopulationState> before,
                                 std::shared_ptr<const OPopulationState> after)
    : QUndoCommand(text), window(window), before(std::move(before)), after(std::move(after)) {}

void OPopulationStep::undo() {
    window.Restore(*before);
    done = false;
}

void OPopulationStep::redo() {
    if (done) {
        return;  // pushed: the window made the change itself
    }
    window.Restore(*after);
    done = true;
}
