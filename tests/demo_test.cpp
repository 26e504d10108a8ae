// tools/demo.sh: whatever ends it (a stop signal, or the tool closing) ends OrvelTool and
// orvel-sim and leaves no link behind. The tool runs on the offscreen platform.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "sim/child_process.h"

namespace orvel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The state letter of process `pid` from /proc (R, S, Z ...), 0 when there is no such process.
char StateOf(pid_t pid) {
    const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
    const size_t end = stat.rfind(')');  // the name may hold spaces and brackets
    return end == std::string::npos || end + 2 >= stat.size() ? 0 : stat[end + 2];
}
bool Alive(pid_t pid) { return pid > 0 && StateOf(pid) != 0 && StateOf(pid) != 'Z'; }

// The running children of `parent` by program name.
std::map<std::string, pid_t> ChildrenOf(pid_t parent) {
    std::map<std::string, pid_t> children;
    for (const fs::directory_entry& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = ReadText(e.path() / "stat");
        const size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 1));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent && state != 'Z') children[stat.substr(open + 1, close - open - 1)] = std::stoi(name);
    }
    return children;
}

template <typename Done>
bool WaitFor(Done done, std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

class DemoRunning : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.Ok());
        ::setenv("ORVEL_BUILD", ORVEL_BINARY_DIR, 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // The demo keeps its trace folder for the user; here it goes into the test's own folder.
        demo = std::make_unique<sim::ChildProcess>(sim::ChildProcess::WithOutputFiles(
            "/usr/bin/env", {"TMPDIR=" + dir.Path().string(), "/bin/bash", ORVEL_SOURCE_DIR "/tools/demo.sh", "--link", link},
            out, err));
        ASSERT_TRUE(demo->Started());
        // Both programs up, the link made, and the tool given a moment to show its window.
        const bool running = WaitFor(
            [&] {
                const auto children = ChildrenOf(demo->Pid());
                const auto find = [&](const char* name) {
                    const auto it = children.find(name);
                    return it == children.end() ? pid_t{0} : it->second;
                };
                tool = find("OrvelTool");
                sim = find("orvel-sim");
                return tool > 0 && sim > 0 && fs::is_symlink(link);
            },
            20s);
        ASSERT_TRUE(running) << Output();
        std::this_thread::sleep_for(500ms);
        ASSERT_TRUE(Alive(tool)) << Output();
    }
    void TearDown() override {
        // Whatever a failed test left running.
        demo.reset();
        for (pid_t pid : {tool, sim})
            if (Alive(pid)) ::kill(pid, SIGKILL);
    }
    std::string Output() const { return "--- demo's output:\n" + ReadText(out) + "--- its errors:\n" + ReadText(err); }

    sim::TempDir dir{"orvel-demo-test"};
    const std::string link = dir.File("ttyORVELDEMO");
    const std::string out = dir.File("out"), err = dir.File("err");
    std::unique_ptr<sim::ChildProcess> demo;
    pid_t tool = 0, sim = 0;
};

class DemoStopSignal : public DemoRunning, public ::testing::WithParamInterface<int> {};

TEST_P(DemoStopSignal, EndsTheToolAndTheUnitAndRemovesTheLink) {
    const int signal = GetParam();
    ASSERT_TRUE(demo->Signal(signal));
    const std::optional<int> status = demo->WaitExit(15s);
    ASSERT_TRUE(status) << "the demo did not end\n" << Output();
    EXPECT_EQ(*status, 128 + signal);
    EXPECT_FALSE(Alive(tool)) << "OrvelTool still runs";
    EXPECT_FALSE(Alive(sim)) << "orvel-sim still runs";
    EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << "the link is left";
    EXPECT_NE(ReadText(out).find("=== orvel-sim summary ==="), std::string::npos) << Output();
}

INSTANTIATE_TEST_SUITE_P(IntTermHup, DemoStopSignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(sigabbrev_np(info.param)); });

// A simulator that does not end on TERM (here: stopped) is killed after its grace time; it
// can no longer remove its link, so the demo does.
TEST_F(DemoRunning, ASimulatorThatMustBeKilledLeavesNoLinkEither) {
    ASSERT_EQ(::kill(sim, SIGSTOP), 0);
    ASSERT_TRUE(demo->Signal(SIGTERM));
    const std::optional<int> status = demo->WaitExit(15s);
    ASSERT_TRUE(status) << "the demo did not end\n" << Output();
    EXPECT_EQ(*status, 128 + SIGTERM);
    EXPECT_FALSE(Alive(tool)) << "OrvelTool still runs";
    EXPECT_FALSE(Alive(sim)) << "orvel-sim still runs";
    EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << "the link is left";
}

TEST_F(DemoRunning, TheToolEndingEndsTheUnitAndPrintsItsSummary) {
    ASSERT_EQ(::kill(tool, SIGTERM), 0);
    const std::optional<int> status = demo->WaitExit(15s);
    ASSERT_TRUE(status) << "the demo did not end\n" << Output();
    EXPECT_EQ(*status, 128 + SIGTERM);  // the tool's own status
    EXPECT_FALSE(Alive(sim)) << "orvel-sim still runs";
    EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << "the link is left";
    const std::string text = ReadText(out);
    EXPECT_NE(text.find("Trace and summary of the simulated unit: "), std::string::npos) << Output();
    EXPECT_NE(text.find("=== orvel-sim summary ==="), std::string::npos) << Output();
}

}  // namespace
}  // namespace orvel
