#pragma once
// Runs mutara-instrument as a child process for tests over JACK: its standard input takes
// commands ("kill", "previous", "next", "keys", "dump", "voice", "quit"), and every line it
// prints (one per message received) is collected for the test to wait on.
//
// The program is the one named by MUTARA_INSTRUMENT_PATH (compile definition) or, failing
// that, by $MUTARA_INSTRUMENT. Each process gets a client name of its own, so its ports are
// "<Name()>:in" (Mutara's output device) and "<Name()>:out" (Mutara's input device).

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class InstrumentProcess {
public:
    using Timeout = std::chrono::milliseconds;

    // Starts the instrument with `--api jack --name <unique name>` and `extraArguments`.
    explicit InstrumentProcess(std::vector<std::string> extraArguments = {});
    ~InstrumentProcess();  // Stop()
    InstrumentProcess(const InstrumentProcess&) = delete;
    InstrumentProcess& operator=(const InstrumentProcess&) = delete;

    // The path of the program run, or empty when it is not known.
    static std::string ProgramPath();

    const std::string& Name() const { return name_; }
    std::string InputPort() const { return name_ + ":in"; }    // where Mutara sends
    std::string OutputPort() const { return name_ + ":out"; }  // where Mutara listens

    // The platform's device numbers of these ports (Mutara's input device is the instrument's
    // output port), or NoDevice while they are not listed.
    std::int16_t MidiInDevice() const;
    std::int16_t MidiOutDevice() const;

    // Waits for the "ready" line; false when the process ended or the time passed first.
    bool WaitReady(Timeout timeout = Timeout(10000));

    // Writes one command line to its standard input.
    bool Command(const std::string& line);

    // Waits for a line (from the `from`-th line printed on) that contains `text`; returns it,
    // or an empty string when the time passes or the process ends first.
    std::string WaitForLine(const std::string& text, Timeout timeout = Timeout(10000),
                            std::size_t from = 0);

    // Every line printed so far, without its newline.
    std::vector<std::string> Lines() const;
    std::size_t LineCount() const;

    // Ends the process: SIGTERM (Stop) or SIGKILL (Kill), then waits for it. Returns its exit
    // status (as from waitpid), or -1 when it had already been reaped.
    int Stop();
    int Kill();
    bool Running() const;

    // Runs the program with `arguments` to its end; its exit code, and its standard output and
    // standard error together in `output`.
    static int RunToEnd(const std::vector<std::string>& arguments, std::string& output,
                        const std::vector<std::string>& environment = {});

private:
    int End(int signal);
    void Collect();

    std::string name_;
    pid_t pid_ = -1;
    int stdinFd_ = -1;
    int stdoutFd_ = -1;
    int status_ = -1;
    std::thread reader_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    bool ended_ = false;  // its standard output has closed
};
