// Files the technician chooses: only regular files are read, and a failed write names the
// system's reason.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/file_io.h"

namespace orvel {
namespace {

using namespace std::chrono_literals;

// Reads a whole file through Qt. An empty string means either an empty file or one that could not
// be opened, so tests compare it only with known non-empty contents.
std::string ReadAll(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().toStdString();
}

// Views the string's bytes without copying, so the span is valid only while the string lives. A
// call like Bytes("abc") inside a function argument works because the temporary string lasts until
// the full expression ends.
std::span<const uint8_t> Bytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Fixture giving each test a fresh temporary folder, which QTemporaryDir removes when the test
// ends.
class FileIo : public ::testing::Test {
protected:
    // An invalid temporary folder would make every path below meaningless, so the test stops here.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    std::string PathOf(const char* name) const { return dir.filePath(name).toStdString(); }
    // Hidden is included because temporaries start with a dot, and System because Qt lists FIFOs,
    // sockets and devices only under that filter; without them, leftover or planted entries would
    // not show.
    QStringList Entries() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System); }
    QTemporaryDir dir;
};

TEST_F(FileIo, OnlyARegularFileIsReadAnythingElseIsRefusedWithoutBlocking) {
    const std::string fifo = PathOf("fila");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string socketPath = PathOf("soquete");
    // A bound Unix socket leaves a socket file at socketPath, which gives the reader a path whose
    // type is socket.
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // snprintf truncates rather than overruns if the temporary path is longer than sun_path.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string link = PathOf("link-to-fifo");
    // A link to the FIFO checks that the type is judged after the link is followed.
    ASSERT_EQ(::symlink(fifo.c_str(), link.c_str()), 0);

    // If a read does block on the pipe, a writer that opens and closes it ends the wait,
    // so the test fails instead of hanging.
    std::atomic<bool> finished{false}, unblocked{false};
    // Gives the reads two seconds (200 sleeps of 10 ms), then keeps opening the FIFO for writing.
    // A non-blocking writer open fails while no reader has the FIFO open, so it succeeds, and
    // releases that reader, only if ReadFileHead is stuck opening it.
    std::thread rescue([&] {
        for (int i = 0; i < 200 && !finished; ++i) std::this_thread::sleep_for(10ms);
        while (!finished) {
            // Reached only when the reads have run past two seconds, which the test counts as
            // blocking.
            unblocked = true;
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
            std::this_thread::sleep_for(10ms);
        }
    });
    // Each path must give exactly this message and no bytes. The link expects the FIFO's message,
    // so it is the target's type that is reported. /dev/null and /dev/zero would read as empty or
    // endless if they were treated as files.
    const struct {
        std::string path;
        const char* why;
    } cases[] = {
        {fifo, "é uma fila (FIFO), não um arquivo comum."},
        {link, "é uma fila (FIFO), não um arquivo comum."},
        {"/dev/null", "é um dispositivo, não um arquivo comum."},
        {"/dev/zero", "é um dispositivo, não um arquivo comum."},
        {socketPath, "é um soquete, não um arquivo comum."},
        {PathOf("ausente"), "o arquivo não existe."},
        {dir.path().toStdString(), "é uma pasta, não um arquivo."},
    };
    for (const auto& [path, why] : cases) {
        // The second argument caps how many bytes are read.
        const FileHead head = ReadFileHead(path, 2033);
        EXPECT_EQ(head.error, std::optional<std::string>(why)) << path;
        EXPECT_TRUE(head.bytes.empty()) << path;
    }
    // finished must be set before join, or the rescue thread keeps looping and join never returns.
    finished = true;
    rescue.join();
    ::close(s);
    EXPECT_FALSE(unblocked);

    const std::string plain = PathOf("plain");
    // Six bytes are written and read back with a cap of 4: bytes holds only "abcd", while size
    // still reports the file's full 6 bytes.
    ASSERT_EQ(WriteFileAtomically(plain, Bytes("abcdef")), std::nullopt);
    const FileHead head = ReadFileHead(plain, 4);
    EXPECT_EQ(head.error, std::nullopt);
    EXPECT_EQ(std::string(head.bytes.begin(), head.bytes.end()), "abcd");
    EXPECT_EQ(head.size, 6u);
}

TEST_F(FileIo, AFailedWriteNamesTheSystemsReasonAndLeavesTheEarlierFile) {
    const std::string path = PathOf("fleet.orvcfg");
    ASSERT_EQ(WriteFileAtomically(path, Bytes("earlier")), std::nullopt);
    // Names which of the four hooked system calls is made to fail.
    enum class Step { Open, Write, Fsync, Rename };
    const struct {
        Step step;
        int error;
        const char* why;
    } cases[] = {
        {Step::Open, EACCES, "sem permissão para gravar nesse local."},
        {Step::Open, EROFS, "o disco só permite leitura."},
        {Step::Write, ENOSPC, "falha na gravação: disco cheio."},
        {Step::Write, EIO, "falha na gravação (Input/output error)."},
        {Step::Fsync, EDQUOT, "falha na gravação: cota de disco esgotada."},
        {Step::Rename, EPERM, "o sistema recusou a troca pelo arquivo novo: sem permissão."},
        {Step::Rename, EBUSY, "o sistema recusou a troca pelo arquivo novo: o arquivo está em uso."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // System() starts from the real calls and only this case's call is replaced, so the steps
        // before it really run. For Rename, a real temporary file exists by then and must be
        // removed.
        FileWriteCalls calls = FileWriteCalls::System();
        // Sets errno the way a failing system call does, so the message is chosen from the code.
        // ENOSPC gets the disk-full wording, while EIO, which has no wording of its own, gets the
        // system's text in parentheses.
        auto fail = [e = c.error] {
            errno = e;
            return -1;
        };
        switch (c.step) {
            case Step::Open: calls.open = [fail](const char*, int, mode_t) { return fail(); }; break;
            case Step::Write: calls.write = [fail](int, const void*, size_t) -> ssize_t { return fail(); }; break;
            case Step::Fsync: calls.fsync = [fail](int) { return fail(); }; break;
            case Step::Rename: calls.rename = [fail](const char*, const char*) { return fail(); }; break;
        }
        EXPECT_EQ(WriteFileAtomically(path, Bytes("newer"), calls), std::optional<std::string>(c.why));
        // The earlier contents survive every failure, including a failed open before anything was
        // written.
        EXPECT_EQ(ReadAll(path), "earlier");
        EXPECT_EQ(Entries(), QStringList{"fleet.orvcfg"});  // no temporary left
    }
}

TEST_F(FileIo, AReplacedFileKeepsItsPermissionsAndALinkKeepsPointingAtIt) {
    const std::string path = PathOf("target.txt");
    ASSERT_EQ(WriteFileAtomically(path, Bytes("one")), std::nullopt);
    // A mode unlike the default, so a replacement created with default permissions would show
    // here.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    const std::string link = PathOf("link.txt");
    ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
    // Writing through the link must replace the target's contents and leave the link in place.
    ASSERT_EQ(WriteFileAtomically(link, Bytes("two")), std::nullopt);
    EXPECT_EQ(ReadAll(path), "two");
    struct stat st{};
    // lstat looks at the link itself, stat at its target.
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(FileIo, TheFolderIsSyncedAfterTheRenameSoTheNewFileSurvivesAPowerCut) {
    const std::string path = PathOf("fleet.orvcfg");
    ASSERT_EQ(WriteFileAtomically(path, Bytes("earlier")), std::nullopt);
    std::vector<std::string> steps;
    FileWriteCalls calls = FileWriteCalls::System();
    // Records which path each fsync is given, read back through /proc/self/fd, then does the real
    // fsync.
    calls.fsync = [&](int fd) {
        char buf[4096];
        // readlink does not end the buffer with a terminator, so the string is built from the
        // returned length; a failed call (-1) is clamped to an empty name.
        const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buf, sizeof buf - 1);
        steps.push_back("sync " + std::string(buf, static_cast<size_t>(std::max<ssize_t>(n, 0))));
        return ::fsync(fd);
    };
    calls.rename = [&](const char* from, const char* to) {
        steps.push_back("rename");
        return ::rename(from, to);
    };
    ASSERT_EQ(WriteFileAtomically(path, Bytes("newer"), calls), std::nullopt);
    // canonical resolves any symlinks in the temporary folder's path, since /proc reports the
    // resolved path.
    const std::string folder = std::filesystem::canonical(dir.path().toStdString()).string();
    // Exactly three steps: the temporary synced, the rename, then the folder synced. Without the
    // folder sync there would be only two.
    ASSERT_EQ(steps.size(), 3u) << ::testing::PrintToString(steps);
    // The temporary sits beside the target, and its name starts with a dot, the target's name and
    // another dot; only that prefix is checked.
    EXPECT_EQ(steps[0].rfind("sync " + folder + "/.fleet.orvcfg.", 0), 0u) << steps[0];
    EXPECT_EQ(steps[1], "rename");
    EXPECT_EQ(steps[2], "sync " + folder);
    EXPECT_EQ(ReadAll(path), "newer");

    // A folder that cannot be synced is a failed write, said as one.
    calls.fsync = [&](int fd) {
        // Only directories fail here, so the temporary's own sync succeeds and the error can only
        // come from the folder sync after the rename.
        struct stat st{};
        if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            errno = EIO;
            return -1;
        }
        return ::fsync(fd);
    };
    EXPECT_EQ(WriteFileAtomically(path, Bytes("third"), calls),
              std::optional<std::string>("falha na gravação (Input/output error)."));
}

TEST_F(FileIo, AReplacedFileKeepsItsOwnerGroupAndModeWhateverTheUmask) {
    // Giving a file to another user needs root, so any other user skips the test.
    if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
    const std::string path = PathOf("shared.orvcfg");
    ASSERT_EQ(WriteFileAtomically(path, Bytes("one")), std::nullopt);
    const uid_t nobody = 65534;
    const gid_t nogroup = 65534;
    ASSERT_EQ(::chown(path.c_str(), nobody, nogroup), 0);
    // 02664 includes the set-group-id bit and group write, both of which a umask of 077 would
    // strip from a newly created file.
    ASSERT_EQ(::chmod(path.c_str(), 02664), 0);
    // The umask is restored before any assertion, so a failing check cannot leave 077 in place for
    // later tests.
    const mode_t old = ::umask(077);
    const auto why = WriteFileAtomically(path, Bytes("two"));
    ::umask(old);
    ASSERT_EQ(why, std::nullopt);
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, nobody);
    EXPECT_EQ(st.st_gid, nogroup);
    EXPECT_EQ(st.st_mode & 07777, 02664u);
    EXPECT_EQ(ReadAll(path), "two");
}

TEST_F(FileIo, AWriteKilledHalfWayLeavesATemporaryThatALaterWriteOfTheSameFileRemoves) {
    const std::string path = PathOf("fleet.orvcfg");
    // Creates a file holding "partial". Old ones get a fixed timestamp far in the past; the rest
    // keep the current time and so look like a write still in progress.
    auto plant = [&](const char* name, bool old) {
        const std::string p = PathOf(name);
        std::ofstream(p) << "partial";
        if (old) {
            // Access time and modification time are both set to the same old value.
            const timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
            EXPECT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
        }
    };
    plant(".fleet.orvcfg.123456.tmp", true);   // killed long ago
    plant(".fleet.orvcfg.42.tmp", true);       // so was this one
    plant(".fleet.orvcfg.654321.tmp", false);  // another window saving right now
    plant(".other.orvcfg.123456.tmp", true);   // another file's
    plant(".fleet.orvcfg.notes.tmp", true);    // not a name a write gives
    plant(".fleet.orvcfg.777777.tmp", true);   // a slow write, still at it
    // An exclusive flock marks this temporary as held by a live writer: it is old by its timestamp
    // yet must survive.
    const int holder = ::open(PathOf(".fleet.orvcfg.777777.tmp").c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    // The write should remove only old, unlocked temporaries of fleet.orvcfg with digits between
    // its name and .tmp, here the 123456 and 42 ones.
    ASSERT_EQ(WriteFileAtomically(path, Bytes("new")), std::nullopt);
    ::close(holder);
    QStringList left = Entries();
    // Sorted so the comparison does not depend on the order in which the folder lists its entries.
    left.sort();
    EXPECT_EQ(left, (QStringList{".fleet.orvcfg.654321.tmp", ".fleet.orvcfg.777777.tmp", ".fleet.orvcfg.notes.tmp",
                                 ".other.orvcfg.123456.tmp", "fleet.orvcfg"}));
}

}  // namespace
}  // namespace orvel
