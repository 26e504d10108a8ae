#pragma once
// orvel-station's record keeper: each finished job goes first into the local spool (so no
// line is lost whatever happens next), then a thread of its own sends the spooled lines to
// the record, oldest first, and takes each out of the spool once the record holds it. While
// the record does not answer, lines wait and the keeper says how many; when it answers again
// they go, in order, each once (the job id makes a second send harmless). The station's
// thread never waits on the record.
//
// Several stations of one user on one machine writing to the same record share its spool;
// one of them (the holder of the spool's lock) sends for all.
#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "record/job_record.h"
#include "record/record_source.h"
#include "record/spool.h"
#include "record/store.h"

namespace orvel::record {

class RecordKeeper : public QObject {
    Q_OBJECT
public:
    struct Settings {
        // After a failed send, the next try comes after the first pause, doubling up to the
        // last one.
        std::chrono::milliseconds retryFirst{1000};
        std::chrono::milliseconds retryMax{10000};
        // At the end, how long to wait for another station of this machine to send our lines.
        std::chrono::milliseconds drainWait{10000};
    };

    // Opens the spool (in `spoolFolder`) and the record. The reason, in one line, when the
    // spool cannot be used or the record refuses us (a file that is no record, a wrong
    // password, a newer schema): the station must not start. A record that does not answer
    // yet is no reason: the lines wait, and StartNotes() says so.
    static std::variant<std::unique_ptr<RecordKeeper>, std::string> Start(const RecordSource& source,
                                                                          const std::string& spoolFolder,
                                                                          Settings settings);
    // Stops the sending thread, breaking off a call under way; waiting lines stay spooled.
    ~RecordKeeper() override;

    const std::string& Label() const { return source_.label; }
    const std::string& SpoolPath() const;
    // What the operator should know at the start (the record away). Lines an earlier run
    // left waiting are in Behind() from the start.
    const std::vector<std::string>& StartNotes() const { return startNotes_; }

    // Keeps `job` (its texts made valid UTF-8) and sends it when the record answers.
    void Add(const JobRecord& job);

    // Lines the record does not have yet although it should: every waiting line while the
    // record is away or refuses them, plus the lines it refused. 0 while it keeps up.
    int Behind() const { return behind_; }
    // Lines of this run that the record does not have yet.
    int OwnWaiting() const { return ownWaiting_ + static_cast<int>(MemoryCount()); }
    // Why the record is behind; empty when it is not.
    const QString& Problem() const { return problem_; }
    // Lines of this run kept only in memory (the spool failed too), as CSV lines: the last
    // resort for an operator when the station ends with them.
    std::vector<std::string> UnspooledLines() const;

    // Tries at once to send every waiting line, then calls `done` (on this thread) when they
    // are all sent or the try failed.
    void Drain(std::function<void()> done);

signals:
    // Behind() or Problem() changed.
    void BehindChanged(int lines, const QString& why);
    // A line the record refused for good; it stays in the spool.
    void LineRefused(const QString& why);

private:
    struct Status {
        long long waiting = 0, setAside = 0, own = 0;
        long long spooledAdds = 0;  // lines of this run spooled when `own` was counted
        std::string problem;
        std::vector<std::string> refused;
        bool sender = false;
        bool drainPass = false;
    };
    RecordKeeper(RecordSource source, Settings settings);
    void SenderLoop();
    // Sends what waits; false when the record failed.
    bool SendPass(Status& status);
    void Publish(Status status);
    void Apply(const Status& status);
    bool TakeSenderLock();
    size_t MemoryCount() const;

    const RecordSource source_;
    const Settings settings_;
    const std::string owner_;
    std::vector<std::string> startNotes_;

    // The station's thread.
    std::unique_ptr<Spool> addSpool_;
    int behind_ = 0;
    int ownWaiting_ = 0;
    std::atomic<long long> spooledAdds_{0};  // lines of this run put in the spool so far
    QString problem_;
    std::vector<std::function<void()>> drainWaiters_;
    std::chrono::steady_clock::time_point drainDeadline_{};

    // The sending thread.
    std::unique_ptr<Spool> sendSpool_;
    std::unique_ptr<Store> store_;
    int lockFd_ = -1;
    std::string lastRefused_;

    // Shared, under mutex_.
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool woken_ = false;
    bool quit_ = false;
    bool drainAsked_ = false;
    std::deque<JobRecord> memory_;  // lines the spool could not take, oldest first
    std::thread sender_;
};

// Who and where, for every record line of this run: the host name, and the login name of
// the user (the operator unless --operator says otherwise).
std::string HostName();
std::string LoginName();

}  // namespace orvel::record
