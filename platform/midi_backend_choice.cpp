// The back end of the process, chosen once at the first call that needs one, and the text of
// the last back-end failure.

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <thread>

#include "platform/midi_backend.h"

namespace {

struct BackendChoice {
    std::mutex lock;
    bool chosen = false;
    MidiBackend* backend = nullptr;      // null: no MIDI system could be reached
    std::unique_ptr<MidiBackend> owned;  // the RtMidi or JACK back end, when that is the one
    std::string lastError;
    bool noneForced = false;      // UseNoMidiSystem(): no back end, and none is looked for
    std::string unreachable;      // why no back end could be reached, while there is none
    std::uint64_t version = 0;    // counts the choices made (PeekChosenMidiBackend)
    MidiBackend* test = nullptr;  // the test device, in test programs (ProvideTestMidiBackend)
};

BackendChoice& Choice() {
    static BackendChoice choice;
    return choice;
}

void ChooseBackendLocked(BackendChoice& choice) {
    if (choice.chosen)
        return;
    choice.chosen = true;
    ++choice.version;
    const char* setting = std::getenv("MUTARA_MIDI_API");
    std::string_view wanted = setting ? setting : "";
    std::string error;
    if (wanted == "test" && choice.test) {
        choice.backend = choice.test;
        return;
    }
    if (wanted == "jack") {
        choice.owned = MakeJackBackend(error, true);  // asked for: it waits for a server
    } else if (wanted == "alsa") {
        choice.owned = MakeRtMidiBackend(MidiSystem::AlsaSequencer, error);
    } else {
        if (wanted == "test")
            std::fprintf(stderr, "mutara: MUTARA_MIDI_API=test: only test programs have the test "
                                 "device; using the default\n");
        else if (!wanted.empty())
            std::fprintf(stderr,
                         "mutara: MUTARA_MIDI_API=%s is not alsa, jack or test; "
                         "using the default\n",
                         setting);
        choice.owned = MakeRtMidiBackend(MidiSystem::AlsaSequencer, error);
        if (!choice.owned) {
            std::string alsaError = error;
            error.clear();
            choice.owned = MakeJackBackend(error);
            if (!choice.owned)
                error = alsaError + "; JACK: " + error;
        }
    }
    choice.backend = choice.owned.get();
    choice.unreachable = choice.backend ? "" : error;
    if (choice.backend && !error.empty())
        choice.lastError = error;  // chosen, but its server is not there yet
    if (!choice.backend) {
        choice.lastError = error;
        std::fprintf(stderr, "mutara: no MIDI system reachable: %s\n", error.c_str());
    }
}

// Runs `change` under the choice's lock; when it made another choice, the built-in
// synthesizer's own port follows it, after the lock is let go (opening a port may record an
// error, which takes the lock).
template <class Change> auto Choosing(Change change) {
    BackendChoice& choice = Choice();
    std::unique_lock guard(choice.lock);
    const std::uint64_t before = choice.version;
    auto result = change(choice);
    const bool changed = choice.version != before;
    guard.unlock();
    if (changed)
        FollowMidiBackendChoice();
    return result;
}

}  // namespace

MidiBackend* ChosenMidiBackend() {
    return Choosing([](BackendChoice& choice) {
        ChooseBackendLocked(choice);
        return choice.backend;
    });
}

MidiBackend* PeekChosenMidiBackend(std::uint64_t& version) {
    BackendChoice& choice = Choice();
    std::lock_guard guard(choice.lock);
    version = choice.chosen ? choice.version : 0;
    return choice.chosen ? choice.backend : nullptr;
}

std::jthread ChooseMidiSystemInBackground(std::function<void()> chosen) {
    Choice();  // made before the thread, so that it outlives it
    return std::jthread([chosen = std::move(chosen)] {
        ChosenMidiBackend();
        if (chosen)
            chosen();
    });
}

MidiSystem CurrentMidiSystem() {
    MidiBackend* backend = ChosenMidiBackend();
    return backend ? backend->Api() : MidiSystem::AlsaSequencer;
}

const char* MidiSystemName(MidiSystem api) {
    switch (api) {
    case MidiSystem::AlsaSequencer:
        return "ALSA sequencer";
    case MidiSystem::Jack:
        return "JACK";
    case MidiSystem::Test:
        return "test device";
    }
    return "?";
}

void ProvideTestMidiBackend(MidiBackend* backend) {
    BackendChoice& choice = Choice();
    std::lock_guard guard(choice.lock);
    choice.test = backend;
}

void UseMidiBackend(MidiBackend& backend) {
    Choosing([&backend](BackendChoice& choice) {
        choice.chosen = true;
        ++choice.version;
        choice.noneForced = false;
        choice.backend = &backend;
        choice.owned.reset();
        return 0;
    });
}

bool MidiSystemReachable() {
    return Choosing([](BackendChoice& choice) {
        if (choice.chosen && !choice.backend && !choice.noneForced)
            choice.chosen = false;  // a sequencer or JACK server started since may be there now
        ChooseBackendLocked(choice);
        return choice.backend != nullptr;
    });
}

void UseNoMidiSystem(const std::string& reason) {
    Choosing([&reason](BackendChoice& choice) {
        choice.chosen = true;
        ++choice.version;
        choice.noneForced = true;
        choice.backend = nullptr;
        choice.owned.reset();
        choice.lastError = reason;
        choice.unreachable = reason;
        return 0;
    });
}

// Why no back end could be reached (not the last failure, which may be an earlier open's).
std::string MidiUnreachableReason() {
    BackendChoice& choice = Choice();
    std::lock_guard guard(choice.lock);
    return choice.unreachable;
}

std::string MidiLastErrorText() {
    BackendChoice& choice = Choice();
    std::lock_guard guard(choice.lock);
    return choice.lastError;
}

void SetMidiLastErrorText(const std::string& text) {
    BackendChoice& choice = Choice();
    std::lock_guard guard(choice.lock);
    choice.lastError = text;
}

void ReportMidiError(const std::string& text) {
    SetMidiLastErrorText(text);
    std::fprintf(stderr, "mutara: %s\n", text.c_str());
}
