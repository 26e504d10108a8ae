// The user's own folder for virtual serial ports: which folder is trusted, and where
// orvel-sim puts its link by default.
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/user_port_dir.h"
#include "sim/child_process.h"
#include "sim/virtual_port.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;

class UserPortDir : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(temp.Ok()); }
    // A folder of our own with `mode`.
    fs::path Folder(const std::string& name, mode_t mode) {
        const fs::path p = temp.Path() / name;
        fs::create_directory(p);
        ::chmod(p.c_str(), mode);
        return p;
    }
    UserPortPlaces Places(std::string runtimeDir, fs::path fallback) const {
        return UserPortPlaces{std::move(runtimeDir), std::move(fallback), ::geteuid()};
    }
    sim::TempDir temp{"orvel-userdir"};
};

// Folder 0755 passes as well as 0700, so reading by others is allowed and only writing by group or
// others is refused. A link is refused even though it points to a private folder, so the check
// looks at the path itself and does not follow it.
TEST_F(UserPortDir, OnlyAFolderOfTheUserThatNoOneElseMayWriteIsPrivate) {
    const uid_t me = ::geteuid();
    const fs::path own = Folder("own", 0700);
    const fs::path readable = Folder("readable", 0755);
    const fs::path groupWritable = Folder("group", 0770);
    const fs::path shared = Folder("shared", 01777);
    fs::create_directory_symlink(own, temp.Path() / "link-to-own");
    std::ofstream(temp.Path() / "file").put('x');

    // An empty string means the folder passed; any other text names the one reason it failed.
    EXPECT_EQ(PrivateDirProblem(own, me), "");
    EXPECT_EQ(PrivateDirProblem(readable, me), "");
    // The mode is printed as four octal digits, which is why the sticky folder made with 01777
    // shows as "mode 1777" below.
    EXPECT_EQ(PrivateDirProblem(groupWritable, me), groupWritable.string() + " can be written by other users (mode 0770)");
    EXPECT_EQ(PrivateDirProblem(shared, me), shared.string() + " can be written by other users (mode 1777)");
    EXPECT_EQ(PrivateDirProblem(temp.Path() / "link-to-own", me), (temp.Path() / "link-to-own").string() + " is not a folder");
    EXPECT_EQ(PrivateDirProblem(temp.Path() / "file", me), (temp.Path() / "file").string() + " is not a folder");
    // A missing path gives some message, but this test does not fix its wording.
    EXPECT_NE(PrivateDirProblem(temp.Path() / "absent", me), "");
    // Passing me + 1 as the expected owner makes the real owner differ without needing a second
    // account.
    EXPECT_EQ(PrivateDirProblem(own, me + 1),
              own.string() + " belongs to user " + std::to_string(me) + ", not to user " + std::to_string(me + 1));
}

// The runtime folder is taken only when it is absolute and private. Otherwise the fallback is
// taken only when it is private. Otherwise nothing is found, which is the nullopt rows.
TEST_F(UserPortDir, TheRuntimeFolderComesFirstAndTheFallbackOnlyWhenItIsPrivate) {
    const fs::path runtime = Folder("runtime", 0700);
    const fs::path fallback = Folder("fallback", 0700);
    const fs::path open = Folder("open", 0777);
    struct Case {
        std::string runtimeDir;
        fs::path fallback;
        std::optional<fs::path> found;
    } cases[] = {
        {runtime.string(), fallback, runtime},
        {"", fallback, fallback},                    // $XDG_RUNTIME_DIR unset
        {"relative/dir", fallback, fallback},        // not a usable value
        {fs::relative(runtime).string(), fallback, fallback},  // relative, though private from here
        {open.string(), fallback, fallback},         // not private
        {open.string(), temp.Path() / "none", std::nullopt},
        {"", open, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.runtimeDir + " | " + c.fallback.string());
        EXPECT_EQ(FindUserPortDir(Places(c.runtimeDir, c.fallback)), c.found);
    }
}

// The fallback does not exist yet. MakeUserPortDir creates it and returns its path, or returns the
// text of the problem as a std::string.
TEST_F(UserPortDir, TheFallbackIsMadeForTheUserAloneButNeverTakenOverFromSomeoneElse) {
    const fs::path fallback = temp.Path() / "orvel-me";
    const auto made = MakeUserPortDir(Places("", fallback));
    ASSERT_TRUE(std::holds_alternative<fs::path>(made)) << std::get<std::string>(made);
    EXPECT_EQ(std::get<fs::path>(made), fallback);
    struct stat st{};
    // lstat reports a link as a link, so S_ISDIR below proves a real folder was made at that path.
    ASSERT_EQ(::lstat(fallback.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // Masking with 077 keeps only the group and other permission bits, and zero means the owner
    // alone has access.
    EXPECT_EQ(st.st_mode & 077, 0u);
    // Made already: used as it is.
    EXPECT_EQ(MakeUserPortDir(Places("", fallback)), made);

    // Someone put a folder open to all, or a link, where the fallback goes.
    const fs::path squatted = Folder("orvel-squatted", 0777);
    // A folder that already exists and is open to all is refused with the PrivateDirProblem
    // message; its mode is not tightened.
    const auto refused = MakeUserPortDir(Places("", squatted));
    ASSERT_TRUE(std::holds_alternative<std::string>(refused));
    EXPECT_EQ(std::get<std::string>(refused), squatted.string() + " can be written by other users (mode 0777)");
    // The link points at the user's own private folder, and it is still refused.
    fs::create_directory_symlink(fallback, temp.Path() / "orvel-link");
    EXPECT_TRUE(std::holds_alternative<std::string>(MakeUserPortDir(Places("", temp.Path() / "orvel-link"))));
}

TEST_F(UserPortDir, TheSimulatorLinksInDevWhenItMayAndInTheUsersFolderOtherwise) {
    const fs::path runtime = Folder("runtime", 0700);
    // With the first argument true the link goes in /dev whatever places are given.
    const auto inDev = sim::DefaultLink(true, Places(runtime.string(), temp.Path() / "fallback"));
    ASSERT_TRUE(std::holds_alternative<std::string>(inDev));
    EXPECT_EQ(std::get<std::string>(inDev), "/dev/ttyORVEL0");

    const auto inRuntime = sim::DefaultLink(false, Places(runtime.string(), temp.Path() / "fallback"));
    ASSERT_TRUE(std::holds_alternative<std::string>(inRuntime));
    EXPECT_EQ(std::get<std::string>(inRuntime), (runtime / "ttyORVEL0").string());
    // The fallback is not created when the runtime folder already serves.
    EXPECT_FALSE(fs::exists(temp.Path() / "fallback"));

    const auto inFallback = sim::DefaultLink(false, Places("", temp.Path() / "fallback"));
    ASSERT_TRUE(std::holds_alternative<std::string>(inFallback));
    EXPECT_EQ(std::get<std::string>(inFallback), (temp.Path() / "fallback" / "ttyORVEL0").string());

    const fs::path open = Folder("open", 0777);
    const auto none = sim::DefaultLink(false, Places("", open));
    ASSERT_TRUE(std::holds_alternative<sim::PortError>(none));
    EXPECT_EQ(std::get<sim::PortError>(none).exitCode, 2);
    EXPECT_EQ(std::get<sim::PortError>(none).message,
              "no private folder for the link (" + open.string() +
                  " can be written by other users (mode 0777)); choose one with --link");
}

// The mode of the terminal a simulator opens with its link in `dir`, in octal; or what
// went wrong.
std::string TerminalModeOfASimulatorIn(const fs::path& dir) {
    // Open returns either the port or a PortError, and the error message is passed back as the
    // result.
    auto opened = sim::VirtualPort::Open((dir / "ttyORVELMODE").string());
    if (auto* error = std::get_if<sim::PortError>(&opened)) return error->message;
    struct stat st{};
    // stat follows to the terminal device itself, whose mode is what the caller checks.
    if (::stat(std::get<0>(opened)->TerminalName().c_str(), &st) != 0) return "cannot look at the terminal";
    char text[8];
    // Masking with 0777 leaves at most three octal digits, and %03o pads them, so 0600 prints as
    // "600" and any success is exactly three characters long.
    std::snprintf(text, sizeof text, "%03o", static_cast<unsigned>(st.st_mode & 0777));
    return text;
}

// A simulator started as root serves a tool run by any user; a user's own keeps its
// terminal to that user, as its link is.
TEST_F(UserPortDir, OnlyARootSimulatorOpensItsTerminalToEveryone) {
    const fs::path dir = Folder("sim", 0700);
    if (::geteuid() != 0) {
        const std::string mode = TerminalModeOfASimulatorIn(dir);
        ASSERT_EQ(mode.size(), 3u) << mode;
        // mode[2] is the digit for others as a character. Since '0' is 0x30, the low bits of the
        // character equal the digit, for example '6' & 06 is 6. A nonzero value means others may
        // read or write.
        EXPECT_EQ(mode[2] & 06, 0) << mode;
        return;
    }
    EXPECT_EQ(TerminalModeOfASimulatorIn(dir), "666");
    // The same as nobody, in a child.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // setgroups and setgid come before setuid, because once the uid is nobody the process may
        // no longer change its groups.
        const passwd* nobody = ::getpwnam("nobody");
        if (!nobody || ::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 ||
            ::setuid(nobody->pw_uid) != 0)
            ::_exit(3);
        // Our temporary folder is root's own: nobody makes one of its own.
        char own[] = "/tmp/orvel-mode-XXXXXX";
        // mkdtemp replaces the X's and creates the folder as the current user, nobody, with mode
        // 0700.
        if (!::mkdtemp(own)) ::_exit(2);
        const std::string mode = TerminalModeOfASimulatorIn(own);
        ::rmdir(own);
        if (mode.size() != 3) std::fprintf(stderr, "%s\n", mode.c_str());
        ::_exit(mode.size() != 3 ? 2 : (mode[2] & 06) != 0 ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: open to others, 2: no terminal, 3: cannot become nobody";
}

}  // namespace
}  // namespace orvel
