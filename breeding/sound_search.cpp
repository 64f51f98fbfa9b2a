#include "breeding/sound_search.h"

namespace breeding {

struct SoundSearch::State {};

SoundSearch::SoundSearch(const std::vector<float>& target, const SearchSettings& settings)
    : settings_(settings), note_(SearchNote(target.size(), settings)),
      target_(std::make_shared<fm::SoundPrint>(fm::MakeSoundPrint(target))),
      state_(std::make_unique<State>()) {}

SoundSearch::~SoundSearch() {
    Stop();
    Wait();
}

void SoundSearch::Start() {}
void SoundSearch::Stop() {
    stop_ = true;
}
void SoundSearch::Wait() {
    if (thread_.joinable())
        thread_.join();
}
bool SoundSearch::Finished() const {
    return true;
}
void SoundSearch::SetProgressCallback(std::function<void(const SearchProgress&)> callback) {
    callback_ = std::move(callback);
}
SearchProgress SoundSearch::Progress() const {
    return {};
}
std::vector<FoundVoice> SoundSearch::Results() const {
    return {};
}
void SoundSearch::Run() {}

double VoiceDistance(const std::uint8_t*, const fm::NoteSpec&, const fm::SoundPrint&) {
    return 0;
}

fm::NoteSpec SearchNote(std::size_t, const SearchSettings& settings) {
    fm::NoteSpec note;
    note.key = settings.key;
    note.velocity = settings.velocity;
    return note;
}

void FillPopulation(const std::vector<FoundVoice>&, const std::string&, const SearchSettings&,
                    OPopulation*) {}

}  // namespace breeding
