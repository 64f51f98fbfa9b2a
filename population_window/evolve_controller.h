#pragma once
// Evolve off the window's thread: a copy of the population is bred with the checked evolve
// (breeding/checked_evolve.h) in rounds. Each round's draws run here, on the window's thread
// (they use the process's generator), the hearing of its voices on the worker threads of
// Qt's global pool; the window repaints and answers meanwhile. The copy is handed back when
// the last round is done, on the window's thread.
//
// Without audible voices in the options, or with every individual alive, nothing needs to be
// heard: the copy is bred and handed back within Start. A controller destroyed while a round
// is heard gives the evolve up: the round's hearing is cancelled and waited for (each voice a
// few milliseconds of rendering), and nothing is handed back.

#include <QFutureWatcher>
#include <QObject>
#include <functional>
#include <memory>

#include "fm/voice_analysis.h"
#include "genetics/population.h"

class OEvolveController : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(OPopulation& bred)>;

    explicit OEvolveController(QObject* parent = nullptr);
    ~OEvolveController() override;

    // Breeds a copy of `population` with its own options, its voices heard at `note`; `done`
    // gets the bred copy. One evolve at a time: Start while Running is refused (false).
    bool Start(const OPopulation& population, const fm::NoteSpec& note, Done done);
    bool Running() const { return job != nullptr; }

signals:
    // The evolve that ran has handed its copy back: the commands that waited may run.
    void Ended();

private:
    struct Job;
    void NextRound();   // the next round's draws, and its hearing started; or the end
    void RoundHeard();  // the round's hearing is done: its verdicts are taken

    std::shared_ptr<Job> job;      // the evolve running; null: none. Shared with the workers
    QFutureWatcher<void> watcher;  // the round being heard
};
