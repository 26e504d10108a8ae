/*
 * Keeps every job's record line until the record store has it: Add puts each cleaned job into a
 * local spool file, or into memory when the spool refuses it, and wakes a sender thread. The
 * sender sends only while this process holds an exclusive flock on the spool's lock file, so one
 * station per machine sends all lines; it writes spooled lines oldest first, then memory's, and
 * backs off after failures. Each pass's outcome is queued to the object's Qt thread, where Apply
 * updates the backlog, emits signals and answers Drain requests. mutex_ guards memory_ and the
 * wake flags both threads share.
 */
#include "record/record_keeper.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <QTimer>
#include <cstdlib>

namespace orvel::record {

namespace {

using SteadyClock = std::chrono::steady_clock;

// How often a station that does not send (another one on this machine does) looks again.
constexpr std::chrono::milliseconds kDrainLookMs{200};

}  // namespace

std::string HostName() {
    char name[256] = {};
    // The zeroed buffer and the size minus one keep the name NUL-terminated even if truncated.
    if (::gethostname(name, sizeof name - 1) != 0 || !name[0]) return "desconhecida";
    return name;
}

std::string LoginName() {
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    // Password database first, then LOGNAME and USER, then the numeric uid, so the result is never
    // empty.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name &&
        *found->pw_name)
        return found->pw_name;
    for (const char* name : {"LOGNAME", "USER"})
        if (const char* value = std::getenv(name); value && *value) return value;
    return std::to_string(::getuid());
}

RecordKeeper::RecordKeeper(RecordSource source, Settings settings)
    : source_(std::move(source)),
      settings_(settings),
      owner_(HostName() + ":" + std::to_string(::getpid()) + ":" +
             std::to_string(std::chrono::system_clock::now().time_since_epoch().count())) {}

std::variant<std::unique_ptr<RecordKeeper>, std::string> RecordKeeper::Start(const RecordSource& source,
                                                                             const std::string& spoolFolder,
                                                                             Settings settings) {
    if (spoolFolder.empty()) return std::string("a fila local do registro não tem pasta (HOME não definido)");
    std::unique_ptr<RecordKeeper> keeper(new RecordKeeper(source, settings));
    const std::string path = record::SpoolPath(spoolFolder, source);
    // Two handles on one spool file: addSpool_ is used by Add under the mutex, sendSpool_ by the
    // sender.
    for (auto* spool : {&keeper->addSpool_, &keeper->sendSpool_}) {
        auto opened = Spool::Open(path, source.label);
        if (auto* why = std::get_if<std::string>(&opened)) return *why;
        *spool = std::move(std::get<std::unique_ptr<Spool>>(opened));
    }
    keeper->store_ = MakeStore(source);
    if (auto error = keeper->store_->Open(OpenMode::Write)) {
        // A file is right here: if it fails now, the operator must see to it before the first
        // unit. A server may come back: its lines wait.
        if (source.kind != StoreKind::Postgres || error->fault != StoreError::Fault::Away) return error->text;
        keeper->startNotes_.push_back("registro indisponível por enquanto (" + error->text +
                                      "): as linhas esperam na fila local " + path);
        keeper->problem_ = QString::fromStdString(error->text);
    }
    // Lines set aside by an earlier run get another chance with this one.
    if (keeper->TakeSenderLock()) keeper->sendSpool_->TakeBackSetAside();
    std::string why;
    if (const auto counts = keeper->addSpool_->Count(keeper->owner_, why); counts && counts->waiting > 0) {
        keeper->behind_ = static_cast<int>(counts->waiting);
        keeper->problem_ = QString::fromStdString("de execuções anteriores (" + path + "), enviando");
    }
    keeper->woken_ = true;  // send what an earlier run left at once
    keeper->sender_ = std::thread([raw = keeper.get()] { raw->SenderLoop(); });
    return keeper;
}

RecordKeeper::~RecordKeeper() {
    {
        std::lock_guard lock(mutex_);
        // quit_ is set under the mutex so the sender's wait predicate cannot miss it; Interrupt
        // then cancels a store call in progress so the join need not wait for it.
        quit_ = true;
    }
    wake_.notify_all();
    if (store_) store_->Interrupt();
    if (sender_.joinable()) sender_.join();
    if (lockFd_ >= 0) ::close(lockFd_);
}

const std::string& RecordKeeper::SpoolPath() const { return addSpool_->Path(); }

void RecordKeeper::Add(const JobRecord& job) {
    const JobRecord clean = Cleaned(job);
    bool spooled = false;
    {
        std::lock_guard lock(mutex_);
        // Lines the spool refused earlier go in first, so that the order holds.
        while (!memory_.empty() && !addSpool_->Add(memory_.front(), owner_)) {
            memory_.pop_front();
            ++ownWaiting_;
            ++spooledAdds_;
        }
        spooled = memory_.empty() && !addSpool_->Add(clean, owner_);
        if (!spooled) memory_.push_back(clean);
        woken_ = true;
    }
    wake_.notify_all();
    if (spooled) {
        ++ownWaiting_;
        ++spooledAdds_;
    }
}

size_t RecordKeeper::MemoryCount() const {
    std::lock_guard lock(mutex_);
    return memory_.size();
}

std::vector<std::string> RecordKeeper::UnspooledLines() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> lines;
    for (const JobRecord& job : memory_) {
        std::string line = ServiceRecordLine(job.line);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

void RecordKeeper::Drain(std::function<void()> done) {
    // drainWaiters_ and drainDeadline_ are outside the mutex, so Drain must run on the thread
    // Apply runs on; each call moves the deadline for every waiter.
    drainWaiters_.push_back(std::move(done));
    drainDeadline_ = SteadyClock::now() + settings_.drainWait;
    {
        std::lock_guard lock(mutex_);
        drainAsked_ = true;
    }
    wake_.notify_all();
}

bool RecordKeeper::TakeSenderLock() {
    if (lockFd_ >= 0) return true;
    const int fd = ::open((addSpool_->Path() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) return false;
    // A busy lock fails at once; the descriptor stays open, holding the lock, until the destructor
    // closes it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    lockFd_ = fd;
    return true;
}

void RecordKeeper::SenderLoop() {
    auto pause = settings_.retryFirst;
    bool retry = false;
    SteadyClock::time_point retryAt = SteadyClock::now();
    std::unique_lock lock(mutex_);
    for (;;) {
        const auto ready = [this] { return quit_ || woken_ || drainAsked_; };
        if (retry) wake_.wait_until(lock, retryAt, ready);
        else wake_.wait(lock, ready);
        if (quit_) return;
        woken_ = false;
        Status status;
        status.drainPass = drainAsked_;
        drainAsked_ = false;
        lock.unlock();
        const bool ok = SendPass(status);
        Publish(status);
        lock.lock();
        const auto now = SteadyClock::now();
        // With retryFirst 1 s and retryMax 8 s, failed passes wait 1, 2, 4, 8, 8 s; a good pass
        // resets the pause and then waits only for a wake.
        retry = !status.sender || !ok;
        if (!status.sender) {
            retryAt = now + settings_.retryFirst;  // another station sends; look again later
        } else if (ok) {
            pause = settings_.retryFirst;
        } else {
            retryAt = now + pause;
            pause = std::min(pause * 2, settings_.retryMax);
        }
    }
}

bool RecordKeeper::SendPass(Status& status) {
    const auto quitting = [this] {
        std::lock_guard lock(mutex_);
        return quit_;
    };
    status.sender = TakeSenderLock();
    bool ok = true;
    if (status.sender) {
        while (!quitting()) {
            std::string error;
            // A line fault sets that line aside and the pass goes on; any other failure stops the
            // pass so the order holds.
            const auto entry = sendSpool_->Oldest(error);
            if (!error.empty()) {
                status.problem = "fila local " + error;
                ok = false;
                break;
            }
            if (!entry) break;
            if (const auto failure = store_->Write(entry->job)) {
                if (failure->fault == StoreError::Fault::Line) {
                    sendSpool_->SetAside(entry->seq, failure->text);
                    status.refused.push_back(failure->text);
                    continue;
                }
                status.problem = failure->text;
                ok = false;
                break;
            }
            // A line that stays after all is sent again on the next try, which the record ignores.
            if (auto why = sendSpool_->Remove(entry->seq)) {
                status.problem = "fila local " + *why;
                ok = false;
                break;
            }
        }
        // Then the lines only memory holds, which came after every spooled one.
        while (ok && !quitting()) {
            JobRecord job;
            {
                std::lock_guard lock(mutex_);
                if (memory_.empty()) break;
                job = memory_.front();
            }
            if (const auto failure = store_->Write(job); failure && failure->fault != StoreError::Fault::Line) {
                status.problem = failure->text;
                ok = false;
                break;
            }
            std::lock_guard lock(mutex_);
            // Add may have moved this line to the spool meanwhile, so the front is popped only
            // when it is still the same job; the spooled copy is sent again later.
            if (!memory_.empty() && memory_.front().jobId == job.jobId) memory_.pop_front();
        }
    }
    // Read before counting: a line spooled after the count is added back in Apply.
    status.spooledAdds = spooledAdds_.load();
    std::string error;
    if (const auto counts = sendSpool_->Count(owner_, error)) {
        status.waiting = counts->waiting;
        status.setAside = counts->setAside;
        status.own = counts->own;
    } else if (status.problem.empty()) {
        status.problem = "fila local " + error;
    }
    return ok;
}

void RecordKeeper::Publish(Status status) {
    QMetaObject::invokeMethod(this, [this, status = std::move(status)] { Apply(status); }, Qt::QueuedConnection);
}

void RecordKeeper::Apply(const Status& status) {
    // The count was taken on the sender's thread; lines this thread spooled since are not in it.
    ownWaiting_ = static_cast<int>(status.own + (spooledAdds_.load() - status.spooledAdds));
    const long long memory = static_cast<long long>(MemoryCount());
    // Without a problem only set-aside lines count as behind; with one, everything waiting in the
    // spool plus memory does.
    const int behind = static_cast<int>(status.problem.empty() ? status.setAside : status.waiting + memory);
    QString problem = QString::fromStdString(status.problem);
    if (problem.isEmpty() && behind > 0) problem = QStringLiteral("linhas recusadas pelo registro");
    if (behind != behind_ || problem != problem_) {
        behind_ = behind;
        problem_ = problem;
        emit BehindChanged(behind_, behind_ > 0 ? problem_ : QString());
    }
    for (const std::string& why : status.refused) emit LineRefused(QString::fromStdString(why));

    if (drainWaiters_.empty()) return;
    // Waiters are answered when no own line waits, when a pass asked for by Drain ran as sender,
    // or at the deadline.
    const bool settled = OwnWaiting() == 0 || (status.sender && status.drainPass) ||
                         SteadyClock::now() >= drainDeadline_;
    if (!settled) {
        // Another station of this machine sends: give it a moment, then look again.
        QTimer::singleShot(kDrainLookMs, this, [this] {
            {
                std::lock_guard lock(mutex_);
                drainAsked_ = true;
            }
            wake_.notify_all();
        });
        return;
    }
    // Moved out first, so a callback that calls Drain again keeps its new waiter.
    auto waiters = std::move(drainWaiters_);
    drainWaiters_.clear();
    for (auto& done : waiters) done();
}

}  // namespace orvel::record
