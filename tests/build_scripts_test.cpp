// Our build scripts reuse the folders build/ and build-release/, and CMake keeps an option in
// a folder's cache until it is given again: each script says whether warnings are errors,
// so a run of test.sh (which turns them on) does not leave them on for run.sh or a packager.
// The scripts run on a copy of themselves, with a cmake that only notes what it is asked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "sim/child_process.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;

void WriteScript(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n" << text;
    fs::permissions(path, fs::perms::owner_all);
}

// The value of ORVEL_WERROR that the last configure step noted in `log` sets: CMake takes the
// last -D of a name on its command line. Empty when the step does not give it (the folder's
// cache then keeps whatever an earlier run put there) or when there was no such step.
std::string LastWerror(const fs::path& log) {
    std::ifstream in(log);
    std::string line, configure;
    while (std::getline(in, line))
        if (line.rfind("-S ", 0) == 0) configure = line;
    std::istringstream words(configure);
    std::string word, value;
    constexpr std::string_view kOption = "-DORVEL_WERROR=";
    while (words >> word)
        if (word.rfind(kOption, 0) == 0) value = word.substr(kOption.size());
    return value;
}

class BuildScripts : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.Ok());
        for (const char* script : {"run.sh", "tools/deps.sh", "tools/package.sh", "bench/run.sh"}) {
            fs::create_directories((tree / script).parent_path());
            fs::copy_file(fs::path(ORVEL_SOURCE_DIR) / script, tree / script);
        }
        // cmake notes its configure steps; the rest pretends the packages are installed and
        // the programs built.
        WriteScript(fake / "cmake", "[ \"$1\" = -S ] && echo \"$*\" >>\"" + log.string() + "\"\nexit 0\n");
        WriteScript(fake / "cpack", "touch orveltool_0_amd64.deb\n");
        WriteScript(fake / "dpkg-query", "printf 'install ok installed'\n");
        WriteScript(tree / "build/OrvelTool", "exit 0\n");
        WriteScript(tree / "build-release/bench/upload_bench", "exit 0\n");
    }

    // Runs `command` in the copy, then says what its last configure step set. How the script
    // fares after that step (its later steps meet only stand-ins) is not looked at.
    std::string WerrorAfter(const std::string& command) {
        fs::remove(log);
        const std::string line = "cd '" + tree.string() + "' && PATH='" + fake.string() +
                                 "':\"$PATH\" DISPLAY=:0 bash -c '" + command + "' >/dev/null 2>&1";
        [[maybe_unused]] const int status = std::system(line.c_str());
        return LastWerror(log);
    }

    sim::TempDir dir{"orvel-scripts"};
    const fs::path tree = dir.Path() / "tree", fake = dir.Path() / "bin", log = dir.Path() / "cmake.log";
};

TEST_F(BuildScripts, WarningsAreErrorsOnlyWhenAScriptsCallerAsksForThem) {
    struct Case {
        std::string command;
        std::string werror;
    } cases[] = {
        // test.sh's builds, then run.sh's in the same folder.
        {"source tools/deps.sh && orvel_build build -DORVEL_WERROR=ON", "ON"},
        {"./run.sh", "OFF"},
        {"source tools/deps.sh && orvel_build build", "OFF"},
        // test.sh's package, then a packager's and the benchmark's in the same folder.
        {"tools/package.sh -DORVEL_WERROR=ON", "ON"},
        {"tools/package.sh", "OFF"},
        {"tools/package.sh -DORVEL_WERROR=ON", "ON"},
        {"bench/run.sh", "OFF"},
    };
    for (const Case& c : cases) EXPECT_EQ(WerrorAfter(c.command), c.werror) << c.command;
}

}  // namespace
}  // namespace orvel
