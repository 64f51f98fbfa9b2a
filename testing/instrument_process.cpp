/*
 * Runs a child program on two pipes and turns what it prints into lines that a test can wait for.
 * The constructor forks the child and starts a thread in Collect, which appends lines under lock_
 * and signals changed_, on which WaitForLine sleeps. Commands go the other way through stdinFd_.
 * Stop and Kill share End, which closes that pipe, signals the child and reaps it. RunToEnd needs
 * no object or thread: it reads the output on the calling thread.
 */
#include "testing/instrument_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/midi_devices.h"

namespace {

std::atomic<unsigned> instances{0};

// The pointers refer to the strings' own storage, so `arguments` must outlive the result and stay
// unchanged; execve needs the null at the end.
std::vector<char*> ArgumentVector(std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    return argv;
}

// Forks and runs `arguments` with standard input from `in` (or /dev/null) and standard output
// and error into `out`; the child also gets `environment` (NAME=value entries).
pid_t Spawn(std::vector<std::string> arguments, int in, int out,
            const std::vector<std::string>& environment) {
    std::vector<char*> argv = ArgumentVector(arguments);
    // The child's environment is made here: between fork and exec only plain calls are safe.
    // Given entries first: the first of two with the same name is the one that counts.
    std::vector<std::string> entries = environment;
    for (char** entry = environ; *entry; ++entry)
        entries.emplace_back(*entry);
    std::vector<char*> envp = ArgumentVector(entries);
    int devnull = in < 0 ? open("/dev/null", O_RDONLY | O_CLOEXEC) : -1;
    pid_t pid = fork();
    // A failed fork returns -1 and takes this branch too, so callers check for a negative pid.
    if (pid != 0) {
        if (devnull >= 0)
            close(devnull);
        return pid;
    }
    // A test killed by its time-out takes its instrument with it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (in < 0)
        in = devnull;
    // The pipe ends are close-on-exec but the copies dup2 makes are not, so these three survive
    // the exec.
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    for (int fd = 3; fd < 256; ++fd)
        close(fd);
    execve(argv[0], argv.data(), envp.data());
    // Reached only when execve fails. Standard error is already the pipe, so the parent reads this
    // message as output; _exit skips the exit handlers copied from the parent.
    std::fprintf(stderr, "cannot run %s: %s\n", argv[0], std::strerror(errno));
    _exit(127);
}

// The device whose product name is `port`, or NoDevice.
template <class Caps, class Count, class GetCaps>
std::int16_t DeviceNamed(const std::string& port, Count count, GetCaps getCaps) {
    for (unsigned id = 0; id < count(); ++id) {
        Caps caps{};
        if (getCaps(id, &caps, sizeof caps) == MMSYSERR_NOERROR && port == caps.szPname)
            return static_cast<std::int16_t>(id);
    }
    return NoDevice;
}

}  // namespace

std::int16_t InstrumentProcess::MidiInDevice() const {
    return DeviceNamed<MIDIINCAPS>(OutputPort(), midiInGetNumDevs, midiInGetDevCaps);
}

std::int16_t InstrumentProcess::MidiOutDevice() const {
    return DeviceNamed<MIDIOUTCAPS>(InputPort(), midiOutGetNumDevs, midiOutGetDevCaps);
}

std::string InstrumentProcess::ProgramPath() {
#ifdef MUTARA_INSTRUMENT_PATH
    return MUTARA_INSTRUMENT_PATH;
#else
    const char* path = std::getenv("MUTARA_INSTRUMENT");
    return path ? path : "";
#endif
}

InstrumentProcess::InstrumentProcess(std::vector<std::string> extraArguments) {
    // The pid separates test programs running side by side, the counter the instances within one:
    // the second in process 4321 is instrument-4321-2.
    name_ = "instrument-" + std::to_string(getpid()) + "-" + std::to_string(++instances);
    std::vector<std::string> arguments = {ProgramPath(), "--api", "jack", "--name", name_};
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0)
        return;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return;
    }
    pid_ = Spawn(arguments, in[0], out[1], {});
    // The parent gives up the child's ends: while it held out[1], the reader would never see end
    // of file.
    close(in[0]);
    close(out[1]);
    stdinFd_ = in[1];
    stdoutFd_ = out[0];
    // No child will print anything; ended_ lets WaitForLine return at once.
    if (pid_ < 0) {
        std::lock_guard guard(lock_);
        ended_ = true;
        return;
    }
    reader_ = std::thread([this] { Collect(); });
}

InstrumentProcess::~InstrumentProcess() {
    // The order matters: ending the child closes its end of the pipe, which lets the blocked read
    // return, and stdoutFd_ must stay open until the reader is done with it.
    Stop();
    if (reader_.joinable())
        reader_.join();
    if (stdoutFd_ >= 0)
        close(stdoutFd_);
}

void InstrumentProcess::Collect() {
    std::string partial;
    char chunk[4096];
    for (;;) {
        ssize_t got = read(stdoutFd_, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        // A read may stop mid-line: "ready: x\nke" stores "ready: x" and keeps "ke" for the next
        // chunk. The lock is taken only after the blocking read, so a silent child does not hold
        // up Lines or WaitForLine.
        partial.append(chunk, static_cast<std::size_t>(got));
        std::lock_guard guard(lock_);
        for (std::size_t end; (end = partial.find('\n')) != std::string::npos;) {
            lines_.push_back(partial.substr(0, end));
            partial.erase(0, end + 1);
        }
        changed_.notify_all();
    }
    std::lock_guard guard(lock_);
    if (!partial.empty())
        lines_.push_back(partial);
    ended_ = true;
    changed_.notify_all();
}

bool InstrumentProcess::WaitReady(Timeout timeout) {
    return !WaitForLine("ready:", timeout).empty();
}

bool InstrumentProcess::Command(const std::string& line) {
    if (stdinFd_ < 0)
        return false;
    std::string text = line + "\n";
    return write(stdinFd_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

std::string InstrumentProcess::WaitForLine(const std::string& text, Timeout timeout,
                                           std::size_t from) {
    std::unique_lock guard(lock_);
    std::string found;
    // Matches are looked for before ended_, so a line printed just before the exit is still found.
    // A LineCount() taken before a command and passed as `from` skips older lines.
    auto seen = [&] {
        for (std::size_t i = from; i < lines_.size(); ++i) {
            if (lines_[i].find(text) != std::string::npos) {
                found = lines_[i];
                return true;
            }
        }
        return ended_;
    };
    changed_.wait_for(guard, timeout, seen);
    return found;
}

std::vector<std::string> InstrumentProcess::Lines() const {
    std::lock_guard guard(lock_);
    return lines_;
}

std::size_t InstrumentProcess::LineCount() const {
    std::lock_guard guard(lock_);
    return lines_.size();
}

bool InstrumentProcess::Running() const {
    return pid_ > 0 && kill(pid_, 0) == 0;
}

int InstrumentProcess::End(int signal) {
    if (stdinFd_ >= 0) {
        close(stdinFd_);
        stdinFd_ = -1;
    }
    // kill with pid -1 would signal every process it may reach. A child already reaped, or never
    // started, stops here, as when the destructor follows an explicit Stop.
    if (pid_ <= 0)
        return -1;
    kill(pid_, signal);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    status_ = status;
    return status;
}

int InstrumentProcess::Stop() {
    return End(SIGTERM);
}
int InstrumentProcess::Kill() {
    return End(SIGKILL);
}

int InstrumentProcess::RunToEnd(const std::vector<std::string>& arguments, std::string& output,
                                const std::vector<std::string>& environment) {
    std::vector<std::string> command = {ProgramPath()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return -1;
    pid_t pid = Spawn(command, -1, out[1], environment);
    // With this copy open the loop below would not end. The output is drained before waitpid,
    // since a child blocked on a full pipe could not exit.
    close(out[1]);
    output.clear();
    char chunk[4096];
    for (;;) {
        ssize_t got = read(out[0], chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        output.append(chunk, static_cast<std::size_t>(got));
    }
    close(out[0]);
    int status = 0;
    if (pid < 0)
        return -1;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Death by SIGKILL, signal 9, gives 137, as in a shell.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
