/*
 * Plays an AudioRenderer in stereo through an RtAudio stream, two ports of the process's JACK
 * client, or a thread without a device. Start stops whatever ran, settles the API name and sets up
 * one of these; the renderer is prepared with the rate before its first Render. At most one of
 * audio_, jack_ and nullThread_ is set, and the query methods tell the state from which one it is.
 * A stream that fails while playing stays in place until Stop, with Running and Reason reporting
 * it. Stop ends the rendering before it lets go of the renderer.
 */
#include "audio/audio_output.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <time.h>

#include <rtaudio/RtAudio.h>

#include "platform/jack/jack_client.h"

namespace {

// Set by RtAudio's error callback (it has no user value) when a running stream fails.
std::atomic<bool> streamFailed{false};

// Warnings leave the stream counted as running. The flag is shared by the whole process, so Start
// clears it before opening a stream.
void OnStreamError(RtAudioError::Type type, const std::string&) {
    if (type != RtAudioError::WARNING && type != RtAudioError::DEBUG_WARNING)
        streamFailed.store(true);
}

struct ApiEntry {
    const char* name;
    const char* title;
    RtAudio::Api api;
};

// "null" is left out on purpose of lookups: FindApi doesn't know it, so EffectiveAudioApi and
// Start each test for it by name.
constexpr ApiEntry Apis[] = {
    {"alsa", "ALSA", RtAudio::LINUX_ALSA},
    {"pulse", "PulseAudio", RtAudio::LINUX_PULSE},
    {"jack", "JACK", RtAudio::UNIX_JACK},
    {"none", "None", RtAudio::RTAUDIO_DUMMY},
};

// The result points into the static table, so it stays valid and nobody owns it. An empty name
// matches no entry and gives null.
const ApiEntry* FindApi(const std::string& name) {
    for (const ApiEntry& entry : Apis)
        if (name == entry.name)
            return &entry;
    return nullptr;
}

// An RtAudio on `api` with its messages kept off the terminal; null when it cannot be made.
std::unique_ptr<RtAudio> MakeAudio(RtAudio::Api api, std::string& why) {
    try {
        auto audio = std::make_unique<RtAudio>(api);
        audio->showWarnings(false);
        // RtAudio falls back to another compiled-in API when the one asked for is absent, so the
        // API it really took has to be compared.
        if (audio->getCurrentApi() != api) {
            why = "not built into RtAudio";
            return nullptr;
        }
        return audio;
    } catch (const RtAudioError& error) {
        why = error.getMessage();
        return nullptr;
    }
}

// The devices of `audio` that can play stereo, by name.
std::vector<std::string> StereoOutputs(RtAudio& audio) {
    std::vector<std::string> names;
    const unsigned count = audio.getDeviceCount();
    for (unsigned i = 0; i < count; ++i) {
        RtAudio::DeviceInfo info;
        // A device that can't be queried is passed over; the others are still listed.
        try {
            info = audio.getDeviceInfo(i);
        } catch (const RtAudioError&) {
            continue;
        }
        if (info.probed && info.outputChannels >= 2)
            names.push_back(info.name);
    }
    return names;
}

}  // namespace

// Over JACK: two ports of our client, filled by the renderer in the client's process cycle. A
// client opened anew (the server went and came back) makes the ports stale: the hook is out of
// the cycle and the output counts as failed until the client's service thread, telling us of
// the new client, has set the ports, the hook and the connections up again on it. The service
// thread also tells the output's listener that it is lost, and that it plays again.
struct AudioOutput::JackOutput final : JackProcessHook {
    AudioRenderer* renderer = nullptr;
    jack_port_t* left = nullptr;
    jack_port_t* right = nullptr;
    // The client generation the ports were registered under. Once the client's own generation
    // differs, the port pointers must not be used.
    std::atomic<std::uint64_t> generation{0};
    // Atomic because a setup on the service thread writes them while SampleRate() and
    // BufferFrames() may read them elsewhere.
    std::atomic<unsigned> rate{0}, frames{0};
    // `hooked` and `listening` record what was really registered, so that an object whose setup
    // failed halfway undoes only that.
    bool hooked = false;
    bool listening = false;
    std::string leftName, rightName, connected;
    std::function<void(bool)> listener;  // the output's; told from the service thread
    mutable std::mutex describeLock;     // description: set on the service thread, read anywhere
    std::string description;             // what plays, as the last setup found it

    bool Current() const {
        JackClient& client = JackClient::Instance();
        return client.Available() && client.Generation() == generation.load();
    }

    // The ports on the client as it is now, the renderer prepared for its rate, the hook in
    // its cycle, the ports connected to the system's playback ports; false, with `error`, when
    // the server went away meanwhile or has no room.
    bool Setup(std::string& error) {
        JackClient& client = JackClient::Instance();
        std::uint64_t leftGeneration = 0, rightGeneration = 0;
        left = client.RegisterAudioOutputPort("out_L", leftGeneration, error);
        right = left ? client.RegisterAudioOutputPort("out_R", rightGeneration, error) : nullptr;
        // The generation is taken last, once all is set up: Current() tells it is.
        struct TakeGeneration {
            // A destructor stores the value, so every return below does, failures included:
            // ~JackOutput needs it to unregister a port that was already obtained. Until the
            // store, Process finds another generation and renders nothing, even though the hook is
            // already in the cycle.
            JackOutput& output;
            std::uint64_t value;
            ~TakeGeneration() { output.generation.store(value); }
        } take{*this, leftGeneration};
        // The client may be opened anew between the two registrations. With left from generation 3
        // and right from 4, the ports belong to different clients and can't be used together.
        if (!left || !right || rightGeneration != leftGeneration) {
            if (error.empty())
                error = "the server went away";
            return false;
        }
        const unsigned sampleRate = client.SampleRate();
        if (sampleRate == 0) {
            error = "the server went away";
            return false;
        }
        // Must come before AddHook, since Process may call Render as soon as the hook is in the
        // cycle.
        renderer->PrepareRender(sampleRate);
        rate.store(sampleRate);
        frames.store(client.BufferFrames());
        if (!client.AddHook(this)) {
            error = "no room for another process hook";
            return false;
        }
        hooked = true;
        leftName = client.PortName(left, leftGeneration);
        rightName = client.PortName(right, leftGeneration);
        const std::vector<std::string> playback = client.PlaybackPorts();
        // No playback ports, or a refused connection, doesn't fail the setup: the ports exist and
        // are rendered to, and can be connected from outside.
        connected = "not connected";
        if (!playback.empty()) {
            // Left to the first playback port, right to the second (or the first again if alone).
            const std::string& second = playback.size() > 1 ? playback[1] : playback[0];
            std::string ignored;
            const bool a = client.Connect(leftName, playback[0], ignored, false);
            const bool b = client.Connect(rightName, second, ignored, false);
            if (a || b)
                connected = "to " + playback[0] + (playback.size() > 1 ? " and " + second : "");
        }
        std::lock_guard guard(describeLock);
        description = "JACK, " + leftName + " and " + rightName + " " + connected + ", " +
                      std::to_string(sampleRate) + " Hz, " + std::to_string(frames.load()) +
                      " frames";
        return true;
    }

    // Returns a copy made under the lock, as the service thread may replace the string at any
    // moment.
    std::string Description() const {
        std::lock_guard guard(describeLock);
        return description;
    }

    // On the client's service thread: the server went (back false), or the client was opened
    // anew.
    void ServerChanged(bool back) {
        // Nothing is taken down yet; the ports and the hook stay as they are until the new client
        // is reported.
        if (!back) {
            if (listener)
                listener(false);
            return;
        }
        JackClient& client = JackClient::Instance();
        // Taken out before Setup, which prepares the renderer again and adds the hook anew;
        // otherwise it would be added a second time.
        if (hooked)
            client.RemoveHook(this);
        hooked = false;
        std::string error;
        // Failing, it stays stale: Running() is false.
        if (Setup(error) && listener)
            listener(true);
    }

    void Process(jack_nframes_t n) override {
        // Checked before the ports are touched, because after a reopening they still point into
        // the old client.
        if (JackClient::Instance().Generation() != generation.load(std::memory_order_relaxed))
            return;
        // JACK's port buffers hold only for the current cycle, so they are fetched each time and
        // never kept.
        auto* l = static_cast<float*>(jack_port_get_buffer(left, n));
        auto* r = static_cast<float*>(jack_port_get_buffer(right, n));
        renderer->Render(l, r, n);
    }

    // The order matters: without the listener no new setup can add the hook again, and without the
    // hook no cycle uses the ports when they are unregistered.
    ~JackOutput() {
        JackClient& client = JackClient::Instance();
        if (listening)
            client.RemoveServerListener(this);  // waits for a setup under way
        if (hooked)
            client.RemoveHook(this);
        client.UnregisterPort(left, generation.load());
        client.UnregisterPort(right, generation.load());
    }
};

// Written out separately from the Apis table, so a new API has to be added to both.
const std::vector<std::string>& AudioApiNames() {
    static const std::vector<std::string> names{"alsa", "pulse", "jack", "none"};
    return names;
}

// Every name outside the table ends up as "Default", the empty one and "null" included.
const char* AudioApiTitle(const std::string& api) {
    if (const ApiEntry* entry = FindApi(api))
        return entry->title;
    return "Default";
}

std::string EffectiveAudioApi(const std::string& chosen) {
    const char* setting = std::getenv("MUTARA_AUDIO_API");
    // A value that is not a known name, such as an empty one or a misspelling, is ignored without
    // a message and the chosen API holds.
    if (setting && (FindApi(setting) || std::strcmp(setting, "null") == 0))
        return setting;
    return chosen;
}

// The buffers get their full size here, so Append never allocates: 2 seconds at 48000 Hz make
// 96000 samples a side.
AudioCapture::AudioCapture(double seconds, double sampleRate)
    : left_(static_cast<std::size_t>(seconds * sampleRate)),
      right_(static_cast<std::size_t>(seconds * sampleRate)) {}

void AudioCapture::Append(const float* left, const float* right, std::size_t frames) {
    const std::size_t at = frames_.load(std::memory_order_relaxed);
    // Whatever no longer fits is dropped: with room for 1000 frames and 900 taken, a period of 256
    // adds 100, and later ones add none.
    const std::size_t n = std::min(frames, left_.size() - at);
    std::copy(left, left + n, left_.begin() + static_cast<std::ptrdiff_t>(at));
    std::copy(right, right + n, right_.begin() + static_cast<std::ptrdiff_t>(at));
    // Published after the samples are copied. The release pairs with the acquire in Frames(), so a
    // reader that sees the count also sees the samples below it.
    frames_.store(at + n, std::memory_order_release);
}

std::vector<std::string> AudioOutputDevices(const std::string& api) {
    const ApiEntry* entry = FindApi(api);
    // Unknown names, the empty one and "null" give an empty list as well, since FindApi returns
    // null for them.
    if (!entry || entry->api == RtAudio::UNIX_JACK || entry->api == RtAudio::RTAUDIO_DUMMY)
        return {};
    std::string why;
    std::unique_ptr<RtAudio> audio = MakeAudio(entry->api, why);
    return audio ? StereoOutputs(*audio) : std::vector<std::string>{};
}

// Defined here and not in the header, because the unique_ptr members need JackOutput and RtAudio
// as complete types.
AudioOutput::AudioOutput() = default;

AudioOutput::~AudioOutput() {
    Stop();
}

// Always returns false, so that a start can end with `return Fail(...)`. It drops the stream and
// renderer, leaving only the reason behind.
bool AudioOutput::Fail(std::string reason) {
    reason_ = std::move(reason);
    description_.clear();
    audio_.reset();
    renderer_ = nullptr;
    return false;
}

// With nothing running each branch is skipped, so it may be called at any time; Start and the
// destructor both rely on that.
void AudioOutput::Stop() {
    if (nullThread_) {
        // The flag goes first, then the wake-up: a thread waiting on the virtual clock tests the
        // flag only when woken. Without a clock it sees the flag after the sleep and period under
        // way.
        nullStop_.store(true);
        if (clock_)
            clock_->Wake();
        nullThread_->join();
        nullThread_.reset();
    }
    if (audio_) {
        try {
            if (audio_->isStreamRunning())
                audio_->stopStream();
            if (audio_->isStreamOpen())
                audio_->closeStream();
        } catch (const RtAudioError&) {
            // Going away all the same.
        }
    }
    audio_.reset();
    jack_.reset();  // out of the process cycle before the renderer may go
    renderer_ = nullptr;
    description_.clear();
    reason_ = "stopped";
}

std::string AudioOutput::Description() const {
    return jack_ ? jack_->Description() : description_;
}

// Over JACK the state is worked out at each call from the client's generation, so a lost server
// shows without any flag being set.
bool AudioOutput::Running() const {
    if (jack_)
        return jack_->Current();
    return nullThread_ || (audio_ && !streamFailed.load());
}

unsigned AudioOutput::SampleRate() const {
    return jack_ ? jack_->rate.load() : sampleRate_;
}

unsigned AudioOutput::BufferFrames() const {
    return jack_ ? jack_->frames.load() : bufferFrames_;
}

// Tests the outputs in turn as Running does; reason_ counts only when none of the three exists.
std::string AudioOutput::Reason() const {
    if (nullThread_)
        return {};
    if (jack_)
        return jack_->Current() ? std::string() : "the JACK server stopped";
    if (audio_ && streamFailed.load())
        return "the audio device failed";
    return audio_ ? std::string() : reason_;
}

void VirtualAudioClock::Advance(std::size_t frames) {
    {
        std::lock_guard guard(lock_);
        // The output renders whole periods and may overshoot, so counting starts from whichever is
        // further. With periods of 256, Advance(300) renders 512; a second one allows 512 + 300 =
        // 812, and 1024 get rendered. Counting from 300 would allow 600, only one period more.
        allowed_ = std::max(allowed_, rendered_) + frames;
    }
    changed_.notify_all();
}

bool VirtualAudioClock::WaitRendered(std::chrono::milliseconds limit) {
    std::unique_lock guard(lock_);
    // True at once when nothing is outstanding, as before the first Advance.
    return changed_.wait_for(guard, limit, [this] { return rendered_ >= allowed_; });
}

bool VirtualAudioClock::AwaitPeriod(const std::atomic<bool>& stop) {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [&] { return stop.load() || rendered_ < allowed_; });
    // The flag is read again, so a stop wins even when more periods were allowed.
    return !stop.load();
}

void VirtualAudioClock::Rendered(std::size_t frames) {
    {
        std::lock_guard guard(lock_);
        rendered_ += frames;
    }
    changed_.notify_all();
}

void VirtualAudioClock::Wake() {
    { std::lock_guard guard(lock_); }
    changed_.notify_all();
}

// Everything the thread reads is set before it starts, as it uses these members without a lock.
bool AudioOutput::StartNull(const AudioSettings& settings, AudioRenderer& renderer) {
    sampleRate_ = settings.sampleRate;
    bufferFrames_ = settings.bufferFrames;
    renderer.PrepareRender(sampleRate_);
    renderer_ = &renderer;
    nullStop_.store(false);
    nullThread_ = std::make_unique<std::thread>([this] {
        // Allocated once before the loop, so that rendering a period allocates nothing.
        std::vector<float> left(bufferFrames_), right(bufferFrames_);
        // Nanoseconds a period: 256 frames at 48000 Hz give 5333333, the fraction cut off.
        const long period = static_cast<long>(1e9 * bufferFrames_ / sampleRate_);
        timespec next;
        clock_gettime(CLOCK_MONOTONIC, &next);
        while (!nullStop_.load()) {
            if (clock_) {
                if (!clock_->AwaitPeriod(nullStop_))
                    break;
            } else {
                // Each deadline is reckoned from the last one and not from the present time, so
                // late wake-ups and rendering time don't add up to a drift.
                next.tv_nsec += period;
                // clock_nanosleep takes nanoseconds only below one second: 998000000 + 5333333
                // becomes 3333333 and one second more. It is a loop because a period may exceed a
                // second.
                while (next.tv_nsec >= 1000000000L) {
                    next.tv_nsec -= 1000000000L;
                    ++next.tv_sec;
                }
                clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
            }
            renderer_->Render(left.data(), right.data(), bufferFrames_);
            if (capture_)
                capture_->Append(left.data(), right.data(), bufferFrames_);
            // Reported only after the capture has the samples, so a test returning from
            // WaitRendered finds them there.
            if (clock_)
                clock_->Rendered(bufferFrames_);
        }
    });
    reason_.clear();
    description_ = "Null output (no device), " + std::to_string(sampleRate_) + " Hz, " +
                   std::to_string(bufferFrames_) + " frames";
    return true;
}

// Takes no settings, because the server decides the rate and the period.
bool AudioOutput::StartJack(AudioRenderer& renderer) {
    JackClient& client = JackClient::Instance();
    std::string error;
    if (!client.Reach(error))
        return Fail("JACK: " + error);
    auto jack = std::make_unique<JackOutput>();
    jack->renderer = &renderer;
    // A copy: a listener set later reaches the JACK output only at the next start.
    jack->listener = listener_;
    if (!jack->Setup(error))
        return Fail("JACK: " + error);
    JackOutput* output = jack.get();
    // The bare pointer stays good: moving the unique_ptr leaves the object where it is, and its
    // destructor removes the listener first. Registered after the first Setup, so that no second
    // one can run beside it.
    client.AddServerListener(output, [output](bool back) { output->ServerChanged(back); });
    jack->listening = true;
    sampleRate_ = jack->rate.load();
    bufferFrames_ = jack->frames.load();
    renderer_ = &renderer;
    reason_.clear();
    jack_ = std::move(jack);
    return true;
}

// The names that need no RtAudio are dealt with first; "null" in particular would be refused below
// as unknown.
bool AudioOutput::Start(const AudioSettings& settings, AudioRenderer& renderer) {
    Stop();
    const std::string api = EffectiveAudioApi(settings.api);
    if (api == "none")
        return Fail("audio output is set to None");
    if (api == "jack")
        return StartJack(renderer);
    if (api == "null")
        return StartNull(settings, renderer);
    if (!api.empty() && !FindApi(api))
        return Fail("unknown audio API \"" + api + "\"");

    // The platform's default: PulseAudio (or PipeWire's server for it) when it answers with a
    // device, else ALSA.
    std::vector<const ApiEntry*> candidates;
    if (api.empty())
        candidates = {FindApi("pulse"), FindApi("alsa")};
    else
        candidates = {FindApi(api)};

    std::string why;
    for (const ApiEntry* entry : candidates) {
        std::string failure;
        std::unique_ptr<RtAudio> audio = MakeAudio(entry->api, failure);
        unsigned device = 0;
        std::string deviceName = "default output";
        if (audio) {
            const unsigned count = audio->getDeviceCount();
            bool found = false;
            if (count == 0) {
                failure = "no output device found";
            } else if (!settings.device.empty()) {
                // A device asked for by name is never replaced by the default one. Not finding it
                // fails this API, and the next candidate, if there is one, is tried.
                for (unsigned i = 0; i < count && !found; ++i) {
                    RtAudio::DeviceInfo info;
                    try {
                        info = audio->getDeviceInfo(i);
                    } catch (const RtAudioError&) {
                        continue;
                    }
                    if (info.probed && info.name == settings.device) {
                        device = i;
                        deviceName = info.name;
                        found = true;
                    }
                }
                if (!found)
                    failure = "no output device \"" + settings.device + "\"";
            } else {
                device = audio->getDefaultOutputDevice();
                found = true;
            }
            if (found) {
                RtAudio::StreamParameters output;
                output.deviceId = device;
                output.nChannels = 2;
                RtAudio::StreamOptions options;
                // Non-interleaved puts all left samples before all right ones in one buffer, which
                // is the layout Callback counts on.
                options.flags = RTAUDIO_NONINTERLEAVED | RTAUDIO_MINIMIZE_LATENCY;
                options.streamName = "Mutara";
                // Passed by address: RtAudio may change it to a size the device accepts, and
                // bufferFrames_ takes the result.
                unsigned frames = settings.bufferFrames;
                try {
                    streamFailed.store(false);
                    audio->openStream(&output, nullptr, RTAUDIO_FLOAT32, settings.sampleRate,
                                      &frames, &AudioOutput::Callback, this, &options,
                                      OnStreamError);
                    sampleRate_ = audio->getStreamSampleRate();
                    bufferFrames_ = frames;
                    // Prepared with the rate the stream really has, and renderer_ set, before
                    // startStream, since the callback may run from then on.
                    renderer.PrepareRender(sampleRate_);
                    renderer_ = &renderer;
                    audio->startStream();
                    audio_ = std::move(audio);
                    reason_.clear();
                    description_ = std::string(entry->title) + ", " + deviceName + ", " +
                                   std::to_string(sampleRate_) + " Hz, " +
                                   std::to_string(bufferFrames_) + " frames";
                    return true;
                } catch (const RtAudioError& error) {
                    // `audio` was not moved to the member, so the half-opened stream goes with it
                    // at the end of this round.
                    renderer_ = nullptr;
                    failure = error.getMessage();
                }
            }
        }
        // Gathers one reason for each API tried, such as "PulseAudio: no output device found;
        // ALSA: ...", for the case that none of them starts.
        why += std::string(why.empty() ? "" : "; ") + entry->title + ": " + failure;
    }
    return Fail(why);
}

int AudioOutput::Callback(void* output, void*, unsigned frames, double, unsigned, void* user) {
    auto* self = static_cast<AudioOutput*>(user);
    auto* samples = static_cast<float*>(output);
    // With 256 frames, left fills samples 0 to 255 and right 256 to 511. Without a renderer both
    // halves are zeroed, since the buffer would otherwise play whatever it held.
    if (self->renderer_)
        self->renderer_->Render(samples, samples + frames, frames);
    else
        std::memset(samples, 0, sizeof(float) * 2 * frames);
    // Zero tells RtAudio to keep the stream going.
    return 0;
}
