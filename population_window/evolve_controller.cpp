#include "population_window/evolve_controller.h"

#include <QtConcurrent/QtConcurrentMap>
#include <numeric>
#include <vector>

#include "breeding/checked_evolve.h"

// The copy and its evolution; the workers hold it too, so that it outlives a round that is
// still being heard.
struct OEvolveController::Job {
    Job(const OPopulation& population, const fm::NoteSpec& note, Done done)
        : population(population), evolution(this->population, note), done(std::move(done)) {}

    OPopulation population;          // the copy being bred
    breeding::Evolution evolution;   // on `population`; declared after it
    Done done;                       // gets `population` at the end
    std::vector<std::size_t> round;  // 0..n-1: the voices of the round being heard
};

OEvolveController::OEvolveController(QObject* parent) : QObject(parent) {
    connect(&watcher, &QFutureWatcher<void>::finished, this, &OEvolveController::RoundHeard);
}

OEvolveController::~OEvolveController() {
    watcher.disconnect(this);
    watcher.cancel();
    watcher.waitForFinished();
}

bool OEvolveController::Start(const OPopulation& population, const fm::NoteSpec& note, Done done) {
    if (Running()) {
        return false;
    }
    job = std::make_shared<Job>(population, note, std::move(done));
    NextRound();
    return true;
}

void OEvolveController::NextRound() {
    if (job->evolution.Done()) {
        std::shared_ptr<Job> ended = std::move(job);  // Running() is false in `done`
        ended->evolution.Finish();
        ended->done(ended->population);
        emit Ended();
        return;
    }
    job->round.resize(job->evolution.DrawRound());
    std::iota(job->round.begin(), job->round.end(), std::size_t{0});
    watcher.setFuture(QtConcurrent::map(
        job->round, [heard = job](const std::size_t& k) { heard->evolution.Hear(k); }));
}

void OEvolveController::RoundHeard() {
    if (!job) {
        return;
    }
    job->evolution.EndRound();
    NextRound();
}
