#pragma once
// Child processes of the programs that drive orvel-sim (its tests, the benchmark): the
// simulated unit, the benchmark's tool side. Each child is killed and reaped by its owner's
// destructor, whatever way the program ends; nothing else is ever signalled.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvel::sim {

// From now on SIGINT, SIGTERM and SIGHUP kill every child still running; the program
// goes on to find its run failing, cleans up and asks StopSignal() how to end.
void KillChildrenOnStopSignals();
// The stop signal received, 0 if none.
int StopSignal();

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "orvel");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    bool Ok() const { return !path_.empty(); }
    const std::filesystem::path& Path() const { return path_; }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Whether a child shares our session or starts one of its own. A unit of a benchmark runs
// in its own, as a device apart: where the kernel schedules sessions as groups, a session
// shared by many units would get a single share of the computer among them.
enum class ChildSession { Ours, Own };

class ChildProcess {
public:
    // Standard output and error into files (the simulator).
    static ChildProcess WithOutputFiles(const std::string& program, const std::vector<std::string>& args,
                                        const std::string& outFile, const std::string& errFile,
                                        ChildSession session = ChildSession::Ours);
    // Standard input and output through pipes to us, standard error into a file (the
    // tool side, which takes one command line at a time and answers with one line).
    static ChildProcess WithPipes(const std::string& program, const std::vector<std::string>& args,
                                  const std::string& errFile);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    bool Started() const { return pid_ > 0 || status_.has_value(); }
    // The exit status once the child has ended within `bound`; nullopt while it runs.
    std::optional<int> WaitExit(std::chrono::steady_clock::duration bound);
    // SIGTERM, then the exit status; SIGKILL if it has not ended within `bound`.
    std::optional<int> Terminate(std::chrono::steady_clock::duration bound);
    // SIGKILL at once, as a crash or a pulled cable would end it, and reaped.
    void Kill();
    // Sends `signal` to the child while it runs; false once it has ended.
    bool Signal(int signal);
    // The child's process id while it runs, -1 once it has ended.
    pid_t Pid() const { return pid_; }
    // Once it has ended: what it used, its own children that it waited for included.
    const std::optional<rusage>& Usage() const { return usage_; }

    // Pipes only: one line to the child; false when it cannot be written.
    bool WriteLine(const std::string& line);
    // Pipes only: the child's next line (without its end), nullopt on end of file or
    // when none came within `bound`.
    std::optional<std::string> ReadLine(std::chrono::steady_clock::duration bound);

private:
    ChildProcess() = default;
    void Spawn(const std::string& program, const std::vector<char*>& argv, const posix_spawn_file_actions_t& actions,
               ChildSession session = ChildSession::Ours);
    // waitpid with `options`; records the exit status once the child has ended.
    void Reap(int options);
    void ClosePipes();

    pid_t pid_ = -1;
    std::optional<int> status_;
    std::optional<rusage> usage_;
    int toChild_ = -1;
    int fromChild_ = -1;
    std::string pending_;  // bytes after the last full line read
};

// Whole content of a file; empty when it cannot be read.
std::string ReadText(const std::string& path);

}  // namespace orvel::sim
