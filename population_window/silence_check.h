#pragma once
// The silence check of a population window, and the note it checks at: whether a voice gives no
// sound in the audible band at the audition's note (fm::NoteAnalysis::Silent). The analyses come
// from the process's cache (fm/analysis_cache.h), which the built-in synthesizer's even loudness
// shares: a voice's note is rendered once, and the window has the cache analyse its voices ahead
// (PrefetchAnalyses), so that moving onto a cell mostly finds its verdict there.

#include <cstdint>
#include <vector>

#include "fm/voice_analysis.h"
#include "genetics/population.h"
#include "instrument/synth_instrument.h"

// What an audition plays: the built-in synthesizer's plan while there is one, else one note,
// C3 at velocity 100, held 0.8 s, as an instrument's own audition would be judged.
AuditionPlan WindowAuditionPlan();

// `voice` is a voice block; the check is at the plan's first key and velocity.
bool IsSilentVoice(const std::vector<std::uint8_t>& voice, const AuditionPlan& plan);

// Has the cache analyse every sendable individual at the plan's note, `first` first; returns at
// once (a worker thread of the cache's does it).
void PrefetchAnalyses(const OPopulation& population, std::size_t first, const AuditionPlan& plan);

// Whether the cache holds every sendable individual's analysis at the plan's note.
bool AnalysesReady(const OPopulation& population, const AuditionPlan& plan);
