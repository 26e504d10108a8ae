// A child that leads its own session gives its niceness to its session's scheduling group;
// one that shares a session never touches the group it shares.
#include "platform/session_priority.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

#include "sim/child_process.h"

namespace orvel {
namespace {

constexpr char kKernelGroup[] = "/proc/self/autogroup";

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Outcome {
    SessionPriority result = SessionPriority::NoGroup;
    std::string groupAfter;  // the group file as the child read it after the call
};

// Runs the call in a forked child, in a session of its own or in ours, `lower` steps below
// our priority; the child reports through a pipe.
Outcome RunInChild(bool ownSession, int lower, const std::string& groupFile) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeEnds[0]);
        if (ownSession) ::setsid();
        if (lower > 0) ::setpriority(PRIO_PROCESS, 0, ::getpriority(PRIO_PROCESS, 0) + lower);
        const SessionPriority result = CarryNicenessToSession(groupFile);
        const std::string text = std::to_string(static_cast<int>(result)) + "\n" + ReadAll(groupFile);
        [[maybe_unused]] const ssize_t n = ::write(pipeEnds[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    Outcome outcome;
    const size_t line = text.find('\n');
    if (line == std::string::npos) return outcome;
    outcome.result = static_cast<SessionPriority>(std::stoi(text.substr(0, line)));
    outcome.groupAfter = text.substr(line + 1);
    return outcome;
}

int OurNiceness() {
    errno = 0;
    return ::getpriority(PRIO_PROCESS, 0);
}

TEST(SessionPriority, WhatTheCallDoesByCase) {
    if (OurNiceness() + 3 > 19) GTEST_SKIP() << "already at the lowest priority";
    const sim::TempDir dir("orvel-session");
    const std::string file = dir.File("group");
    struct Case {
        const char* what;
        bool ownSession;
        int lower;
        std::string groupFile;
        SessionPriority expected;
        std::string written;  // what the file holds afterwards
    };
    const int lowered = OurNiceness() + 3;
    const Case cases[] = {
        {"a session's leader below the default gives its niceness", true, 3, file, SessionPriority::Carried,
         std::to_string(lowered)},
        {"a process sharing its session leaves the group alone", false, 3, file, SessionPriority::NotLeader, "old"},
        {"no group to write: told, nothing else", true, 3, dir.File("none/group"), SessionPriority::NoGroup, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(file) << "old";
        const Outcome outcome = RunInChild(c.ownSession, c.lower, c.groupFile);
        EXPECT_EQ(outcome.result, c.expected);
        EXPECT_EQ(outcome.groupAfter, c.written);
    }
}

TEST(SessionPriority, ALeaderAtTheDefaultPriorityLeavesItsGroup) {
    if (OurNiceness() != 0) GTEST_SKIP() << "this test runs below the default priority";
    const sim::TempDir dir("orvel-session");
    std::ofstream(dir.File("group")) << "old";
    const Outcome outcome = RunInChild(true, 0, dir.File("group"));
    EXPECT_EQ(outcome.result, SessionPriority::NotLowered);
    EXPECT_EQ(outcome.groupAfter, "old");
}

// The kernel's own group: where it groups sessions, it takes the value.
TEST(SessionPriority, TheKernelsGroupTakesTheNiceness) {
    if (::access(kKernelGroup, W_OK) != 0) GTEST_SKIP() << "this kernel groups no sessions";
    if (OurNiceness() + 4 > 19) GTEST_SKIP() << "already at the lowest priority";
    const std::string ours = ReadAll(kKernelGroup);
    const Outcome outcome = RunInChild(true, 4, kKernelGroup);
    EXPECT_EQ(outcome.result, SessionPriority::Carried);
    EXPECT_NE(outcome.groupAfter.find(" nice " + std::to_string(OurNiceness() + 4)), std::string::npos)
        << outcome.groupAfter;
    // Ours is untouched, as it is by a child that shares our session.
    EXPECT_EQ(RunInChild(false, 4, kKernelGroup).result, SessionPriority::NotLeader);
    EXPECT_EQ(ReadAll(kKernelGroup), ours);
}

}  // namespace
}  // namespace orvel
