#pragma once
// Audio output of the built-in synthesizer over RtAudio (PulseAudio/PipeWire or ALSA): one
// stereo stream whose callback only renders. The renderer is called on the audio thread; it must
// not lock, allocate or make a system call (the instrument core's Render keeps to that).
//
// No device, or a device that fails: Start returns false and Reason() says why; the program goes
// on without sound and nothing waits.
//
// The API comes from the settings unless MUTARA_AUDIO_API=alsa|pulse|jack|none overrides it.
// JACK output goes through the process's own JACK client (JackClient): two audio ports out_L and
// out_R of it, rendered in its process callback and connected to the system's playback ports when
// there are any; the server's rate and period hold. When the server goes and comes back, the
// output sets itself up again on our client's new connection to it. For tests and measurements
// there is one more, "null": no device, a thread of its own that renders once a period at the
// device's pace (or at a virtual clock's, as a test advances it), and optionally keeps what it
// rendered in an AudioCapture.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class RtAudio;

// What an output stream plays.
class AudioRenderer {
public:
    // Before the stream starts, on the caller's thread, with the rate the device runs at.
    virtual void PrepareRender(double sampleRate) = 0;
    // On the audio thread: frames samples into left and right.
    virtual void Render(float* left, float* right, std::size_t frames) = 0;

protected:
    ~AudioRenderer() = default;
};

// What a "null" output rendered, up to a capacity fixed before it starts (nothing allocates while
// it renders). Read it once the output has stopped, or up to Frames() while it runs.
class AudioCapture {
public:
    explicit AudioCapture(double seconds, double sampleRate = 48000);
    void Append(const float* left, const float* right, std::size_t frames);  // the render thread
    std::size_t Frames() const { return frames_.load(std::memory_order_acquire); }
    const std::vector<float>& Left() const { return left_; }  // Frames() valid samples
    const std::vector<float>& Right() const { return right_; }

private:
    std::vector<float> left_, right_;
    std::atomic<std::size_t> frames_{0};
};

// The pace of a "null" output that a test sets: it renders only the periods the test has let
// it render, as fast as it can, instead of one a period of real time; so a test hears seconds
// of sound without waiting for them. Any thread.
class VirtualAudioClock {
public:
    // Lets the output render at least `frames` more frames (whole periods).
    void Advance(std::size_t frames);
    // Waits until everything let through so far has been rendered; false after `limit`.
    bool WaitRendered(std::chrono::milliseconds limit = std::chrono::seconds(10));

    // The output's side: waits until it may render its next period (true), or until `stop` is
    // set and Wake() called (false); then says what it rendered.
    bool AwaitPeriod(const std::atomic<bool>& stop);
    void Rendered(std::size_t frames);
    void Wake();

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::size_t allowed_ = 0;   // frames the test has let through so far
    std::size_t rendered_ = 0;  // frames the output has rendered so far
};

struct AudioSettings {
    std::string api;     // "alsa", "pulse", "jack", "none"; empty: the platform's default
    std::string device;  // output device by name; empty: the API's default output
    unsigned sampleRate = 48000;
    unsigned bufferFrames = 256;
};

// The API names in the order the settings dialog offers them, and as users write them.
const std::vector<std::string>& AudioApiNames();    // alsa, pulse, jack, none
const char* AudioApiTitle(const std::string& api);  // "ALSA", "PulseAudio", "JACK", "None"

// The API to use: MUTARA_AUDIO_API when it is set to one of the names, else `chosen`.
std::string EffectiveAudioApi(const std::string& chosen);

// The output devices of an API, by name (empty for jack, none, or when it cannot be reached).
std::vector<std::string> AudioOutputDevices(const std::string& api);

class AudioOutput {
public:
    AudioOutput();
    ~AudioOutput();  // stops
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // Stops any stream, then opens and starts one as `settings` say (after the override), with
    // `renderer` behind it. False when there is no output; Reason() says why.
    bool Start(const AudioSettings& settings, AudioRenderer& renderer);
    void Stop();

    // Where a "null" output keeps what it renders (null: nowhere); set it while stopped.
    void SetCapture(AudioCapture* capture) { capture_ = capture; }
    // The virtual clock a "null" output keeps to (null: the device's pace); set it while stopped.
    void SetVirtualClock(VirtualAudioClock* clock) { clock_ = clock; }
    // Told when the output is lost (false) or plays again (true) on its own, as over JACK when
    // the server goes and comes back; on a thread of JACK's client, so it must only post. Set it
    // while stopped.
    void SetStateListener(std::function<void(bool running)> listener) {
        listener_ = std::move(listener);
    }

    // Running: a stream plays and has not failed since.
    bool Running() const;
    // Why there is no output ("no output device found", ...); empty while running.
    std::string Reason() const;
    // What plays: "PulseAudio, default output, 48000 Hz, 256 frames"; empty when nothing does.
    // Over JACK, as the output was last set up (the server may have come back with others).
    std::string Description() const;
    // Over JACK, the server's as it is now (it may have come back with others).
    unsigned SampleRate() const;
    unsigned BufferFrames() const;

private:
    static int Callback(void* output, void* input, unsigned frames, double time, unsigned status,
                        void* user);
    bool Fail(std::string reason);

    bool StartNull(const AudioSettings& settings, AudioRenderer& renderer);
    bool StartJack(AudioRenderer& renderer);

    struct JackOutput;  // the ports and the process hook, over JACK
    std::unique_ptr<JackOutput> jack_;

    std::unique_ptr<RtAudio> audio_;
    AudioRenderer* renderer_ = nullptr;
    AudioCapture* capture_ = nullptr;
    VirtualAudioClock* clock_ = nullptr;       // the "null" output's pace, when a test sets one
    std::function<void(bool)> listener_;       // told when the output is lost or back
    std::unique_ptr<std::thread> nullThread_;  // the "null" output's render thread
    std::atomic<bool> nullStop_{false};
    std::string reason_ = "not started";
    std::string description_;
    unsigned sampleRate_ = 0;
    unsigned bufferFrames_ = 0;
};
