/*
 * Ties the window's silence verdicts to one shared analysis cache. The verdict, the readiness test
 * and the prefetch all ask at the plan's analysed note, so a prefetched analysis serves a later
 * verdict only while the plan gives the same note.
 */
#include "population_window/silence_check.h"

#include "fm/analysis_cache.h"
#include "instrument/builtin_synth.h"

AuditionPlan WindowAuditionPlan() {
    if (OBuiltinSynth* synth = OBuiltinSynth::Instance()) {
        return synth->Settings().audition;
    }
    return AuditionPlan();
}

bool IsSilentVoice(const std::vector<std::uint8_t>& voice, const AuditionPlan& plan) {
    return fm::AnalysisCache::Instance().Get(voice, plan.AnalysedNote()).Silent();
}

bool AnalysesReady(const OPopulation& population, const AuditionPlan& plan) {
    const fm::NoteSpec note = plan.AnalysedNote();
    for (const OChromosome& individual : population.individuals) {
        if (individual.IsSendable() && !fm::AnalysisCache::Instance().Find(
                                           individual.data.data(), individual.data.size(), note)) {
            return false;
        }
    }
    return true;
}

void PrefetchAnalyses(const OPopulation& population, std::size_t first, const AuditionPlan& plan) {
    std::vector<std::vector<std::uint8_t>> voices;
    for (std::size_t i = 0; i < OPopulation::Size; ++i) {
        // The modulo wraps round the grid, so each cell is visited once whatever first is: with
        // first = 5 the order is 5, 6, up to Size - 1, then 0 to 4.
        const OChromosome& individual = population.individuals[(first + i) % OPopulation::Size];
        if (individual.IsSendable()) {
            voices.push_back(individual.data);
        }
    }
    fm::AnalysisCache::Instance().Prefetch(std::move(voices), plan.AnalysedNote());
}
