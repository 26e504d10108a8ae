/*
 * Spawns child processes with posix_spawn and sends their standard streams to files or to pipes.
 * Their pids go into a fixed global table, so the stop-signal handler can SIGKILL each live child.
 * Spawn and Reap hold the stop signals back while they add or remove a pid, so the handler never
 * sees a pid that has already been reaped. Reap records the exit status and resource usage, and
 * Kill, Terminate, WaitExit and Signal all reach the child's end through it. ReadLine keeps the
 * bytes after the last full line in pending_ between calls. TempDir makes and removes a scratch
 * folder.
 */
#include "sim/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <utility>

// The parent's environment, handed on as it is to every child by Spawn.
extern char** environ;

namespace orvel::sim {

namespace {
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The children alive, for the stop-signal handler: no simulator may outlive its driver.
constexpr int kMaxChildren = 128;  // the station benchmark runs a simulator per unit
// A slot holding 0 is free. The slots are atomics so the handler can read them while the main
// thread claims or frees one.
std::atomic<pid_t> g_children[kMaxChildren];
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Claims the first slot that holds 0 with a compare-exchange, so two threads registering at once
// never take the same slot.
void Register(pid_t pid) {
    for (auto& slot : g_children) {
        pid_t empty = 0;
        if (slot.compare_exchange_strong(empty, pid)) return;
    }
}

// Frees only the slot that holds exactly `pid`; a pid not in the table changes nothing.
void Unregister(pid_t pid) {
    for (auto& slot : g_children) {
        pid_t mine = pid;
        if (slot.compare_exchange_strong(mine, 0)) return;
    }
}

// The last stop signal the handler saw; sig_atomic_t, so the handler's write is never seen half
// done.
volatile sig_atomic_t g_stopSignal = 0;

// The children die at once; the program then finds its runs failing, cleans up and
// stops with the signal.
extern "C" void KillChildren(int signal) {
    // Recorded before the kills, so StopSignal() reports it however the program notices its
    // children dying.
    g_stopSignal = signal;
    // Only positive pids are signalled: a slot of 0 passed to kill would signal our whole process
    // group.
    for (auto& slot : g_children)
        if (const pid_t pid = slot.load(); pid > 0) kill(pid, SIGKILL);
}

// Holds the stop signals back while a child is spawned or reaped, so the handler never
// misses a child nor kills a pid that has been reaped (and may be reused).
class HoldStopSignals {
public:
    // Blocks SIGINT, SIGTERM and SIGHUP and saves the mask in force before, for the destructor.
    HoldStopSignals() {
        sigset_t stops;
        sigemptyset(&stops);
        for (int s : kStopSignals) sigaddset(&stops, s);
        sigprocmask(SIG_BLOCK, &stops, &old_);
    }
    // Restores the earlier mask, so a stop signal that came in meanwhile is delivered now, after
    // the table change is complete.
    ~HoldStopSignals() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
    HoldStopSignals(const HoldStopSignals&) = delete;
    HoldStopSignals& operator=(const HoldStopSignals&) = delete;

private:
    sigset_t old_;
};

// Puts the program in front as argv[0] and points into the strings of `args`. The result is valid
// only while that vector lives unchanged, which is why callers pass their own copy.
std::vector<char*> Argv(const std::string& program, std::vector<std::string>& args) {
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}
}  // namespace

// sa_flags stay 0, so a system call cut short by one of these signals returns EINTR instead of
// resuming.
void KillChildrenOnStopSignals() {
    struct sigaction action {};
    action.sa_handler = KillChildren;
    sigemptyset(&action.sa_mask);
    for (int s : kStopSignals) sigaction(s, &action, nullptr);
}

int StopSignal() { return g_stopSignal; }

// mkdtemp fills in the six X's in place; when it fails, path_ stays empty and Ok() is false.
TempDir::TempDir(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

// The error_code overload keeps the destructor from throwing when removal fails.
TempDir::~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

// Standard input comes from /dev/null, so the child never reads our terminal; both output files
// are truncated at each start. When the spawn fails, the child has pid -1 and Started() is false.
ChildProcess ChildProcess::WithOutputFiles(const std::string& program, const std::vector<std::string>& args,
                                           const std::string& outFile, const std::string& errFile,
                                           ChildSession session) {
    ChildProcess child;
    std::vector<std::string> a = args;
    const std::vector<char*> argv = Argv(program, a);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    child.Spawn(program, argv, actions, session);
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

// `in` carries our lines to the child's standard input and `out` brings its standard output back.
// Both pipes are close-on-exec, so no other program started later inherits their ends.
ChildProcess ChildProcess::WithPipes(const std::string& program, const std::vector<std::string>& args,
                                     const std::string& errFile) {
    ChildProcess child;
    int in[2], out[2];
    // No pipes means no start: the child returned has pid -1.
    if (pipe2(in, O_CLOEXEC) != 0) return child;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return child;
    }
    std::vector<std::string> a = args;
    const std::vector<char*> argv = Argv(program, a);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the child's copies; every other end closes at exec.
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    child.Spawn(program, argv, actions);
    posix_spawn_file_actions_destroy(&actions);
    // Our copies of the child's ends are closed, so end of file on fromChild_ arrives once the
    // child closes its output or ends.
    close(in[0]);
    close(out[1]);
    child.toChild_ = in[1];
    child.fromChild_ = out[0];
    // When the spawn failed, our ends are closed too, so the object holds no descriptors.
    if (child.pid_ <= 0) child.ClosePipes();
    return child;
}

void ChildProcess::Spawn(const std::string& program, const std::vector<char*>& argv,
                         const posix_spawn_file_actions_t& actions, ChildSession session) {
    // Held from before the spawn until after Register, so a stop signal cannot arrive between the
    // child starting and its pid entering the table.
    HoldStopSignals hold;
    // The child starts with the default handlers (SIGPIPE too) and no signal held back.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int s : kStopSignals) sigaddset(&defaults, s);
    sigaddset(&defaults, SIGPIPE);
    // An empty mask, because otherwise the child would inherit the stop signals that this hold has
    // blocked.
    posix_spawnattr_setsigmask(&attributes, &none);
    // Resets these signals to their default action in the child, which undoes a SIGPIPE or stop
    // signal that we ignore and exec would otherwise pass on.
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (session == ChildSession::Own) flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attributes, flags);
    // posix_spawn fills pid_ only on success, so on failure pid_ is set to -1.
    if (posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), environ) == 0)
        Register(pid_);
    else
        pid_ = -1;
    posix_spawnattr_destroy(&attributes);
}

void ChildProcess::Reap(int options) {
    // Held so the handler cannot signal this pid between wait4 reaping it and Unregister clearing
    // it, when the pid may already belong to another process.
    HoldStopSignals hold;
    int status = 0;
    rusage usage{};
    const pid_t r = wait4(pid_, &status, options, &usage);
    // 0 (WNOHANG while the child still runs) or -1 (error) leaves every field as it was.
    if (r != pid_) return;
    usage_ = usage;
    Unregister(pid_);
    pid_ = -1;
    // A child ended by a signal reports 128 plus its number, as shells do: SIGKILL (9) gives 137.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The source keeps pid -1 and no pipes, so its destructor kills and closes nothing.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      status_(std::exchange(other.status_, std::nullopt)),
      usage_(std::exchange(other.usage_, std::nullopt)),
      toChild_(std::exchange(other.toChild_, -1)),
      fromChild_(std::exchange(other.fromChild_, -1)),
      pending_(std::move(other.pending_)) {}

// Pipes close first, so a child blocked on them sees end of file, then it is killed and reaped.
ChildProcess::~ChildProcess() {
    ClosePipes();
    Kill();
}

void ChildProcess::Kill() {
    // SIGKILL cannot be caught, so the blocking Reap(0) after it always ends.
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    Reap(0);
}

bool ChildProcess::Signal(int signal) {
    // Reaps first, so a child that has already ended is not signalled through a pid that may have
    // been reused.
    Reap(WNOHANG);
    return pid_ > 0 && kill(pid_, signal) == 0;
}

void ChildProcess::ClosePipes() {
    if (toChild_ >= 0) close(toChild_);
    if (fromChild_ >= 0) close(fromChild_);
    toChild_ = fromChild_ = -1;
}

// Checks every 5 ms instead of blocking in wait4, so the bound holds. A bound of zero checks once,
// and a child reaped earlier returns its status at once.
std::optional<int> ChildProcess::WaitExit(Clock::duration bound) {
    const auto end = Clock::now() + bound;
    while (pid_ > 0) {
        Reap(WNOHANG);
        if (pid_ <= 0 || Clock::now() >= end) break;
        std::this_thread::sleep_for(5ms);
    }
    return status_;
}

// Gives a status only when the child ends within `bound` after SIGTERM. Otherwise it is killed and
// reaped, yet nullopt is returned.
std::optional<int> ChildProcess::Terminate(Clock::duration bound) {
    if (pid_ > 0) kill(pid_, SIGTERM);
    if (auto status = WaitExit(bound)) return status;
    Kill();
    return std::nullopt;
}

// Loops because a pipe write can take only part of the bytes, and retries after EINTR. Any other
// failure, or a write of 0 bytes, gives false.
bool ChildProcess::WriteLine(const std::string& line) {
    if (toChild_ < 0) return false;
    const std::string bytes = line + "\n";
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(toChild_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// A whole line already in pending_ is served before the pipe is touched, so lines that came in one
// read come out one call at a time. For example, after a read of "a\nb" the call returns "a", and
// "b" waits for its newline.
std::optional<std::string> ChildProcess::ReadLine(Clock::duration bound) {
    const auto end = Clock::now() + bound;
    for (;;) {
        if (const size_t at = pending_.find('\n'); at != std::string::npos) {
            std::string line = pending_.substr(0, at);
            pending_.erase(0, at + 1);
            return line;
        }
        if (fromChild_ < 0) return std::nullopt;
        // Recomputed each turn, so EINTR and partial lines do not stretch the overall bound.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) return std::nullopt;
        pollfd p{fromChild_, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        char chunk[512];
        const ssize_t n = read(fromChild_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;  // the child closed its end or ended
        pending_.append(chunk, static_cast<size_t>(n));
    }
}

// A file that cannot be opened leaves the stream failed, and the iterators then give an empty
// string.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace orvel::sim
