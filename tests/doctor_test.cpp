// The doctor on fixture systems: each situation that keeps a unit's port from working, its
// verdict and the exact fix.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "doctor/doctor.h"
#include "doctor/root_fix.h"
#include "doctor_fixture.h"

namespace orvel::testing {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string, because
// the stream then gives no characters.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// ----------------------------------------------------------------------------- serial ports

struct PortCase {
    // Used as the test instance's name by the generator passed to INSTANTIATE_TEST_SUITE_P, so it
    // must be a valid, unique test name.
    const char* name;
    mode_t mode;
    bool inGroupFile, inSession;
    Verdict verdict;
    // May hold the word OWNER, which the test swaps for the fixture's owner name, because the
    // devices belong to root under CI and to another account otherwise.
    const char* state;  // after "Porta ttyACM0 (PATH, MODE OWNER dialout): "
    const char* fix;    // empty: none
    // True only where the finding is expected to carry a RootFix, which the test then checks is
    // "add alice to dialout".
    bool rootFix;       // "Corrigir" may add alice to dialout
};

// Each row is one situation for a USB unit port ttyACM0: its mode bits and whether alice is in
// dialout in etc/group and in this session. Only NotInTheGroup expects a root fix; a session that
// predates the membership only needs a new login, and a 0600 device needs a udev rule.
const PortCase kPortCases[] = {
    {"InGroupAndSession", 0660, true, true, Verdict::Ok, "pode ser aberta.", "", false},
    {"OpenToEveryone", 0666, false, false, Verdict::Ok, "pode ser aberta.", "", false},
    {"NotInTheGroup", 0660, false, false, Verdict::Failure, "sem permissão: alice não está no grupo dialout.",
     "sudo usermod -aG dialout alice e depois entre de novo na sessão", true},
    {"InTheGroupButNotLoggedInAgain", 0660, true, false, Verdict::Failure,
     "sem permissão nesta sessão: alice está no grupo dialout, mas a sessão começou antes disso.",
     "entre de novo: saia da sessão e entre outra vez (ou reinicie o computador)", false},
    {"OnlyTheOwnerMay", 0600, true, true, Verdict::Failure, "sem permissão: só OWNER pode abrir este dispositivo.",
     "peça ao administrador que dê o dispositivo a um grupo seu (regra udev com GROUP=\"dialout\", MODE=\"0660\")",
     false},
};

// Parameterised over kPortCases; it holds no state of its own.
class DoctorPortAccess : public ::testing::TestWithParam<PortCase> {};

// Builds a fresh fixture system per case, adds ttyACM0 with the case's mode and expects exactly
// one finding, whose whole line, verdict, fix and root fix must match.
TEST_P(DoctorPortAccess, SayWhetherAliceMayOpenThePortAndHowToFixIt) {
    const PortCase& c = GetParam();
    SystemFixture fx;
    // SetUser rewrites etc/passwd, etc/group and proc/self/status under the fixture root,
    // replacing what the constructor wrote.
    fx.SetUser(c.inGroupFile, c.inSession);
    const fs::path device = fx.AddDevice("ttyACM0", c.mode);
    const DoctorInputs in = fx.Inputs();
    // in.paths point into the fixture root (SystemPaths::Under), so the identity handed to
    // CheckPorts comes from the files SetUser wrote, not from the test process.
    const auto findings = CheckPorts(in, ReadIdentity(in.paths));
    ASSERT_EQ(findings.size(), 1u);
    const Finding& f = findings[0];
    std::string state = c.state;
    // Replaces only the first OWNER; every state in kPortCases contains it at most once.
    if (const size_t at = state.find("OWNER"); at != std::string::npos) state.replace(at, 5, fx.OwnerName());
    // The type bits follow how AddComputerPort made the node: a character device when running as
    // root, a regular file otherwise. For example, mode 0660 as root becomes S_IFCHR | 0660.
    const std::string mode = ModeText(static_cast<mode_t>((SystemFixture::CharDevices() ? S_IFCHR : S_IFREG) | c.mode));
    // The group always reads "dialout" because the fixture's etc/group gives the devices' gid that
    // name.
    EXPECT_EQ(f.line, "Porta ttyACM0 (" + device.string() + ", " + mode + " " + fx.OwnerName() + " dialout): " + state);
    EXPECT_EQ(f.verdict, c.verdict);
    EXPECT_EQ(f.fix, c.fix);
    EXPECT_EQ(f.rootFix.has_value(), c.rootFix);
    // Only dereferenced when a fix is expected; otherwise rootFix must be empty, as checked just
    // above.
    if (c.rootFix) {
        EXPECT_EQ(*f.rootFix, (RootFix{RootFix::Kind::AddUserToGroup, "alice", "dialout"}));
    }
}

// Names each instance after its case, so a failure reads as
// Cases/DoctorPortAccess.<test>/NotInTheGroup rather than a bare index.
INSTANTIATE_TEST_SUITE_P(Cases, DoctorPortAccess, ::testing::ValuesIn(kPortCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Only a port a unit can appear on (a USB serial device, a link to a pseudo-terminal) stands
// in the way of a unit; the computer's own ports are said, and never make the verdict.
enum class PortKind { Computer, UsbSerial, PtyLink };

// Like PortCase, but also says what kind of port is made and whether a getty-like process holds it
// open.
struct UnitPortCase {
    const char* name;
    PortKind kind;
    mode_t mode;
    bool inGroupFile, inSession;
    bool heldByGetty;
    Verdict verdict;
    const char* state;  // after "Porta NAME (PATH, MODE OWNER GROUP): "
    const char* fix;    // empty: none
    bool rootFix;
};

// Across these rows, computer ports never reach Failure: a 0600 one stays Ok and a group problem
// is a Warning whose fix is prefixed with a note about the units' USB ports. USB serial and
// pty-link ports with the same problems are Failures. Only UsbSerialNotInTheGroup offers a root
// fix.
const UnitPortCase kUnitPortCases[] = {
    {"ComputerPortOnlyRootMay", PortKind::Computer, 0600, false, false, false, Verdict::Ok,
     "porta do computador, não é de unidade; sem permissão: só OWNER pode abrir este dispositivo.", "", false},
    {"ComputerPortNotInTheGroup", PortKind::Computer, 0660, false, false, false, Verdict::Warning,
     "porta do computador, não é de unidade; sem permissão: alice não está no grupo dialout.",
     "as portas USB das unidades costumam ser do mesmo grupo: sudo usermod -aG dialout alice e depois entre de novo "
     "na sessão",
     false},
    {"ComputerPortInTheGroupButNotLoggedInAgain", PortKind::Computer, 0660, true, false, false, Verdict::Warning,
     "porta do computador, não é de unidade; sem permissão nesta sessão: alice está no grupo dialout, mas a sessão "
     "começou antes disso.",
     "as portas USB das unidades costumam ser do mesmo grupo: entre de novo: saia da sessão e entre outra vez (ou "
     "reinicie o computador)",
     false},
    {"ComputerPortHeldByItsConsole", PortKind::Computer, 0660, true, true, true, Verdict::Ok,
     "porta do computador, não é de unidade; em uso por agetty (PID 4250).", "", false},
    {"ComputerPortThatOpens", PortKind::Computer, 0660, true, true, false, Verdict::Ok,
     "porta do computador, não é de unidade; pode ser aberta.", "", false},
    {"UsbSerialOnlyRootMay", PortKind::UsbSerial, 0600, false, false, false, Verdict::Failure,
     "sem permissão: só OWNER pode abrir este dispositivo.",
     "peça ao administrador que dê o dispositivo a um grupo seu (regra udev com GROUP=\"dialout\", MODE=\"0660\")",
     false},
    {"UsbSerialNotInTheGroup", PortKind::UsbSerial, 0660, false, false, false, Verdict::Failure,
     "sem permissão: alice não está no grupo dialout.",
     "sudo usermod -aG dialout alice e depois entre de novo na sessão", true},
    {"PtyLinkOfAnotherUser", PortKind::PtyLink, 0600, true, true, false, Verdict::Failure,
     "sem permissão: só OWNER pode abrir este dispositivo.",
     "a porta virtual é de OWNER: crie-a como alice (por exemplo, rode orvel-sim como alice)", false},
};

class DoctorUnitPorts : public ::testing::TestWithParam<UnitPortCase> {};

// Builds the case's kind of port, checks its single finding, and also runs the full doctor to see
// that only a unit-capable port makes the report blocking.
TEST_P(DoctorUnitPorts, OnlyAPortAUnitCanAppearOnStandsInTheWay) {
    const UnitPortCase& c = GetParam();
    SystemFixture fx;
    fx.SetUser(c.inGroupFile, c.inSession);
    std::string name;
    fs::path device;
    int master = -1;
    switch (c.kind) {
        // AddComputerPort sets no description or vendor/product ids, so nothing marks ttyS0 as
        // USB.
        case PortKind::Computer: device = fx.AddComputerPort(name = "ttyS0", c.mode, 64); break;
        // AddDevice adds the USB ids; minor 1 keeps its device numbers apart from other nodes the
        // fixture might make.
        case PortKind::UsbSerial: device = fx.AddDevice(name = "ttyUSB0", c.mode, 1); break;
        // A real pseudo-terminal from the host, since the doctor must see a link whose target is a
        // pts node. Its slave lives in the real /dev/pts, outside the fixture root, and belongs to
        // the user running the test.
        case PortKind::PtyLink: {
            master = ::posix_openpt(O_RDWR | O_NOCTTY);
            ASSERT_GE(master, 0);
            // grantpt and unlockpt must both succeed before the slave can be opened; a failure
            // stops the test rather than checking a half-made port.
            ASSERT_EQ(::grantpt(master), 0);
            ASSERT_EQ(::unlockpt(master), 0);
            // The slave path returned here is what dev/ttyORVEL0 links to, and it is what gets the
            // case's mode.
            device = ::ptsname(master);
            ::chmod(device.c_str(), c.mode);
            fs::create_symlink(device, fx.Root() / "dev" / (name = "ttyORVEL0"));
            break;
        }
    }
    // AddProcess links proc/4250/fd/3 to the device's canonical path, which is how the doctor sees
    // the port held open.
    if (c.heldByGetty) fx.AddProcess(4250, "agetty", {device});
    const DoctorInputs in = fx.Inputs();
    const auto findings = CheckPorts(in, ReadIdentity(in.paths));
    // Both checks run before the master is closed, since closing it ends the pseudo-terminal and
    // its slave node would go away.
    const DoctorReport report = RunDoctor(in);
    if (master >= 0) ::close(master);
    ASSERT_EQ(findings.size(), 1u);
    const Finding& f = findings[0];
    // Replaces every OWNER, unlike DoctorPortAccess, since a fix here may also name the owner.
    const auto withOwner = [&fx](std::string text) {
        for (size_t at; (at = text.find("OWNER")) != std::string::npos;) text.replace(at, 5, fx.OwnerName());
        return text;
    };
    // Only the text after "): " is compared: the path and mode in the parentheses differ by kind,
    // for example /dev/pts/N for the pty link.
    const std::string prefix = "Porta " + name + " (";
    ASSERT_EQ(f.line.rfind(prefix, 0), 0u) << f.line;
    const size_t stateAt = f.line.find("): ");
    ASSERT_NE(stateAt, std::string::npos) << f.line;
    EXPECT_EQ(f.line.substr(stateAt + 3), withOwner(c.state));
    EXPECT_EQ(f.verdict, c.verdict) << f.line;
    EXPECT_EQ(f.fix, withOwner(c.fix));
    EXPECT_EQ(f.rootFix.has_value(), c.rootFix);
    // The exit status of --doctor: 1 only for a port a unit can appear on.
    EXPECT_EQ(report.Blocking(), c.verdict == Verdict::Failure) << report.Text();
}

// Same naming as above, so each UnitPortCase shows up under its own name.
INSTANTIATE_TEST_SUITE_P(Cases, DoctorUnitPorts, ::testing::ValuesIn(kUnitPortCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Needs root because the node must be a real character device with numbers 166:3; the fixture's
// fallback plain file has no device numbers to look up in sys/dev/char.
TEST(DoctorUnitPorts, AUsbDeviceTheSystemGaveNoIdsIsKnownByItsAddressInTheDeviceTree) {
    if (!SystemFixture::CharDevices()) GTEST_SKIP() << "needs root to make a character device";
    SystemFixture fx;
    fx.SetUser(false, false);
    // Added as a computer port (no ids), so only the device tree below can make it a USB unit
    // port.
    fx.AddComputerPort("ttyACM3", 0660, 3);
    // The device tree under the fixture's sys/: the port's device sits under a USB device.
    const fs::path usb = fx.Root() / "sys/devices/pci0000:00/usb1/1-2";
    fx.Write("sys/devices/pci0000:00/usb1/1-2/busnum", "1\n");
    fx.Write("sys/devices/pci0000:00/usb1/1-2/devnum", "7\n");
    fs::create_directories(usb / "1-2:1.0/tty/ttyACM3");
    fs::create_directories(fx.Root() / "sys/dev/char");
    fs::create_symlink(usb / "1-2:1.0/tty/ttyACM3", fx.Root() / "sys/dev/char/166:3");
    const DoctorInputs in = fx.Inputs();
    auto findings = CheckPorts(in, ReadIdentity(in.paths));
    ASSERT_EQ(findings.size(), 1u);
    // alice is not in dialout, so the port, now seen as a USB unit's, fails; its line must not
    // call it a computer port.
    EXPECT_EQ(findings[0].verdict, Verdict::Failure) << findings[0].line;
    EXPECT_EQ(findings[0].line.find("porta do computador"), std::string::npos) << findings[0].line;
    // Without the USB device above it, the same node is the computer's.
    fs::remove(fx.Root() / "sys/devices/pci0000:00/usb1/1-2/busnum");
    findings = CheckPorts(in, ReadIdentity(in.paths));
    ASSERT_EQ(findings.size(), 1u);
    // The same Warning ComputerPortNotInTheGroup expects.
    EXPECT_EQ(findings[0].verdict, Verdict::Warning) << findings[0].line;
}

// etc/group does not list alice and the session has no dialout, yet her passwd primary gid is
// dialout's, so the doctor must call it a session that predates the membership.
TEST(DoctorPorts, APrimaryGroupCountsAsMembershipForLoggingInAgain) {
    SystemFixture fx;
    fx.SetUser(false, false);
    // alice's account has dialout as its primary group, but this session does not.
    fx.Write("etc/passwd", "alice:x:4242:" + std::to_string(fx.DialoutGid()) + "::/home/alice:/bin/sh\n");
    fx.AddDevice("ttyACM0");
    const DoctorInputs in = fx.Inputs();
    const auto findings = CheckPorts(in, ReadIdentity(in.paths));
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_NE(findings[0].line.find("sem permissão nesta sessão"), std::string::npos) << findings[0].line;
}

// A device whose group is not dialout must fail without suggesting usermod or offering a root fix.
TEST(DoctorPorts, NeverAsksToJoinAGroupThatGrantsFarMore) {
    SystemFixture fx;
    fx.SetUser(false, false);
    fx.AddDevice("ttyACM0");
    // The device's group is called "disk" here.
    std::string group = ReadText(fx.Root() / "etc/group");
    // Replaces the first "dialout" in the file; alice's line comes first and does not contain it,
    // so this renames the group itself and keeps its gid.
    group.replace(group.find("dialout"), 7, "disk");
    fx.Write("etc/group", group);
    const DoctorInputs in = fx.Inputs();
    const auto findings = CheckPorts(in, ReadIdentity(in.paths));
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].verdict, Verdict::Failure);
    EXPECT_FALSE(findings[0].rootFix);
    EXPECT_EQ(findings[0].fix.find("usermod"), std::string::npos) << findings[0].fix;
}

// minicom holds the device through fd 3; bash has an fd folder but nothing open, so only minicom
// is named.
TEST(DoctorPorts, APortHeldByAnotherProcessNamesItAndItsPid) {
    SystemFixture fx;
    fx.SetUser(true, true);
    const fs::path device = fx.AddDevice("ttyACM0");
    fx.AddProcess(4243, "minicom", {device});
    fx.AddProcess(4250, "bash");
    const DoctorInputs in = fx.Inputs();
    const auto findings = CheckPorts(in, ReadIdentity(in.paths));
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].verdict, Verdict::Failure);
    EXPECT_NE(findings[0].line.find("): em uso por minicom (PID 4243)."), std::string::npos) << findings[0].line;
    EXPECT_EQ(findings[0].fix, "feche minicom (PID 4243) e tente de novo");
}

// The holder's fd links are absent, so only the lock file in run/lock can tie ttyACM0 to PID 4244,
// which does have a proc entry.
TEST(DoctorPorts, AHolderHiddenFromUsIsFoundByItsLockFile) {
    SystemFixture fx;
    fx.SetUser(true, true);
    const fs::path device = fx.AddDevice("ttyACM0");
    fx.AddProcess(4244, "OrvelTool");  // its descriptors are not visible to alice
    // LockFileNames gives the name the lock would have; its first line is the PID, followed here
    // by more lines.
    fx.Write("run/lock/" + LockFileNames(device).front(), "4244\nOrvelTool\nbancada\n");
    // A lock whose process has ended holds nothing.
    fx.AddDevice("ttyACM1", 0660, 1);
    // A left-padded PID with no proc/4299 entry: the lock is ignored and ttyACM1 stays Ok.
    fx.Write("run/lock/" + LockFileNames(fx.Root() / "dev/ttyACM1").front(), "      4299\n");
    const DoctorInputs in = fx.Inputs();
    const auto findings = CheckPorts(in, ReadIdentity(in.paths));
    // Findings come in the order the ports were added, so index 0 is ttyACM0 and index 1 is
    // ttyACM1.
    ASSERT_EQ(findings.size(), 2u);
    EXPECT_NE(findings[0].line.find("em uso por OrvelTool (PID 4244)"), std::string::npos) << findings[0].line;
    EXPECT_EQ(findings[1].verdict, Verdict::Ok) << findings[1].line;
}

TEST(DoctorPorts, ThePortThisToolHasOpenIsNoObstacle) {
    SystemFixture fx;
    fx.SetUser(true, true);
    const fs::path device = fx.AddDevice("ttyACM0");
    // A process whose PID equals in.selfPid (getpid(), set by Inputs) is reported as this tool and
    // is no obstacle.
    fx.AddProcess(::getpid(), "OrvelTool", {device});
    const DoctorInputs in = fx.Inputs();
    const auto findings = CheckPorts(in, ReadIdentity(in.paths));
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].verdict, Verdict::Ok);
    EXPECT_NE(findings[0].line.find("): aberta por este OrvelTool."), std::string::npos) << findings[0].line;
}

TEST(DoctorPorts, TheSimulatorAtTheOtherEndOfAPseudoTerminalIsNoHolder) {
    SystemFixture fx;
    fx.SetUser(true, true);
    // Same pseudo-terminal setup as the PtyLink case; the slave is chmod'ed 0666 so alice's
    // permissions cannot be what decides the verdict.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string slave = ::ptsname(master);
    ::chmod(slave.c_str(), 0666);  // whoever alice is here
    fs::create_symlink(slave, fx.Root() / "dev/ttyORVEL0");
    // The simulator keeps both ends open; the kernel names its master's pty in fdinfo.
    fx.AddProcess(4260, "orvel-sim", {slave});
    fs::create_symlink("/dev/ptmx", fx.Root() / "proc/4260/fd/9");
    fx.Write("proc/4260/fdinfo/9", "pos:\t0\nflags:\t02104002\nmnt_id:\t23\ntty-index:\t" +
                                      slave.substr(slave.rfind('/') + 1) + "\n");
    // cat holds the slave only, so it is the holder that makes this a Failure, while orvel-sim is
    // named as the other end.
    fx.AddProcess(4261, "cat", {slave});
    DoctorInputs in = fx.Inputs();
    auto findings = CheckPorts(in, ReadIdentity(in.paths));
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].verdict, Verdict::Failure);
    EXPECT_NE(findings[0].line.find("): em uso por cat (PID 4261); do outro lado: orvel-sim (PID 4260)."),
              std::string::npos)
        << findings[0].line;
    // With cat gone, orvel-sim still holds the slave too, yet the port must be Ok: holding the
    // master end does not make it a holder.
    fs::remove_all(fx.Root() / "proc/4261");
    findings = CheckPorts(in, ReadIdentity(in.paths));
    ::close(master);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].verdict, Verdict::Ok);
    EXPECT_NE(findings[0].line.find("): pode ser aberta; do outro lado: orvel-sim (PID 4260)."), std::string::npos)
        << findings[0].line;
}

// The full report is needed because the port's fix refers to the separate ModemManager finding
// listed further down.
TEST(DoctorPorts, ModemManagerHoldingAPortPointsToItsRule) {
    SystemFixture fx;
    fx.SetUser(true, true);
    const fs::path device = fx.AddDevice("ttyACM0");
    fx.AddProcess(812, "ModemManager", {device});
    const DoctorReport report = RunDoctor(fx.Inputs());
    const Finding* port = FindingStartingWith(report, "Porta ttyACM0");
    ASSERT_TRUE(port);
    EXPECT_NE(port->line.find("em uso por ModemManager (PID 812)"), std::string::npos);
    EXPECT_NE(port->fix.find("regra udev (veja ModemManager abaixo)"), std::string::npos) << port->fix;
}

// A fresh fixture has no ports at all; that is a Warning, and Blocking() stays false.
TEST(DoctorPorts, NoPortAtAllIsAWarningNotAnObstacle) {
    SystemFixture fx;
    const DoctorReport report = RunDoctor(fx.Inputs());
    const Finding* none = FindingStartingWith(report, "Nenhuma porta serial encontrada.");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->verdict, Verdict::Warning);
    EXPECT_FALSE(report.Blocking());
}

// "/dev/" is dropped and the remaining slashes become underscores (pts/3 becomes pts_3); for a
// path outside /dev the whole path's slashes become underscores.
TEST(DoctorPorts, LockFilesAreNamedAsQtsSerialPortNamesThem) {
    EXPECT_EQ(LockFileNames("/dev/ttyACM0"), std::vector<std::string>{"LCK..ttyACM0"});
    EXPECT_EQ(LockFileNames("/dev/pts/3"), std::vector<std::string>{"LCK..pts_3"});
    EXPECT_EQ(LockFileNames("/run/user/1000/ttyORVEL0"), std::vector<std::string>{"LCK.._run_user_1000_ttyORVEL0"});
}

// ----------------------------------------------------------------------------- ModemManager

std::string OrvelRule() { return ReadText(fs::path(ORVEL_SOURCE_DIR) / "docs/99-orvel.rules"); }

// No proc/<pid>/comm in the fixture names ModemManager.
TEST(DoctorModemManager, NotRunningIsFine) {
    SystemFixture fx;
    const Finding f = CheckModemManager(fx.Inputs());
    EXPECT_EQ(f.verdict, Verdict::Ok);
    EXPECT_EQ(f.line, "ModemManager não está em execução.");
}

// ModemManager runs and the only rule file neither sets the flag with = outside a comment, so it
// fails and offers the rule install as a root fix.
TEST(DoctorModemManager, RunningWithoutTheRuleStandsInTheWayAndOffersToInstallIt) {
    SystemFixture fx;
    fx.AddProcess(812, "ModemManager");
    // A rule in a comment, or one that only tests the flag, tells ModemManager nothing.
    fx.Write("etc/udev/rules.d/50-notes.rules",
             "# SUBSYSTEM==\"tty\", KERNEL==\"ttyACM[0-9]*\", ENV{ID_MM_DEVICE_IGNORE}=\"1\"\n"
             "KERNEL==\"ttyACM*\", ENV{ID_MM_DEVICE_IGNORE}==\"1\", GOTO=\"end\"\n");
    // The fix text is the same rule line the docs file holds, written to
    // etc/udev/rules.d/99-orvel.rules.
    const Finding f = CheckModemManager(fx.Inputs());
    EXPECT_EQ(f.verdict, Verdict::Failure);
    EXPECT_EQ(f.line,
              "ModemManager em execução (PID 812) sem regra que o afaste das portas da unidade: ele ocupa cada porta "
              "ttyACM nova por alguns segundos e manda comandos AT à unidade.");
    EXPECT_EQ(f.fix,
              "echo 'SUBSYSTEM==\"tty\", KERNEL==\"ttyACM[0-9]*\", ENV{ID_MM_DEVICE_IGNORE}=\"1\"' | sudo tee "
              "/etc/udev/rules.d/99-orvel.rules && sudo udevadm control --reload-rules; depois reconecte a unidade");
    ASSERT_TRUE(f.rootFix);
    EXPECT_EQ(f.rootFix->kind, RootFix::Kind::InstallUdevRule);
}

// The exact docs rule under etc/udev/rules.d keeps ModemManager away, so it is Ok.
TEST(DoctorModemManager, OurRuleInstalledKeepsItAway) {
    SystemFixture fx;
    fx.AddProcess(812, "ModemManager");
    fx.Write("etc/udev/rules.d/99-orvel.rules", OrvelRule());
    const Finding f = CheckModemManager(fx.Inputs());
    EXPECT_EQ(f.verdict, Verdict::Ok);
    EXPECT_EQ(f.line, "ModemManager em execução (PID 812); a regra 99-orvel.rules o afasta das portas ttyACM.");
}

// A same-named link to /dev/null in etc/udev/rules.d masks the usr/lib copy, so ModemManager is
// treated as unrestrained.
TEST(DoctorModemManager, ARuleTurnedOffInEtcDoesNotCount) {
    SystemFixture fx;
    fx.AddProcess(812, "ModemManager");
    fx.Write("usr/lib/udev/rules.d/99-orvel.rules", OrvelRule());
    fs::create_symlink("/dev/null", fx.Root() / "etc/udev/rules.d/99-orvel.rules");
    EXPECT_EQ(CheckModemManager(fx.Inputs()).verdict, Verdict::Failure);
}

// Needs root: the port's udev data is looked up as run/udev/data/c166:0, which matches
// makedev(166, 0) only for a real character device.
TEST(DoctorModemManager, ARuleNotYetAppliedToAPresentPortIsAWarning) {
    if (!SystemFixture::CharDevices()) GTEST_SKIP() << "needs root to make a character device";
    SystemFixture fx;
    fx.SetUser(true, true);
    fx.AddDevice("ttyACM0", 0660, 0);
    fx.AddProcess(812, "ModemManager");
    fx.Write("etc/udev/rules.d/99-orvel.rules", OrvelRule());
    // The port's udev record lacks ID_MM_DEVICE_IGNORE, so the installed rule has not reached this
    // port yet.
    fx.Write("run/udev/data/c166:0", "E:ID_VENDOR_ID=1234\nE:ID_MM_CANDIDATE=1\n");
    Finding f = CheckModemManager(fx.Inputs());
    EXPECT_EQ(f.verdict, Verdict::Warning);
    EXPECT_EQ(f.line,
              "ModemManager em execução (PID 812); a regra 99-orvel.rules está instalada, mas ainda não vale para "
              "ttyACM0.");
    EXPECT_EQ(f.fix, "sudo udevadm control --reload-rules e reconecte a unidade");
    // Once udev has applied it the port carries the flag.
    fx.Write("run/udev/data/c166:0", "E:ID_VENDOR_ID=1234\nE:ID_MM_DEVICE_IGNORE=1\n");
    f = CheckModemManager(fx.Inputs());
    EXPECT_EQ(f.verdict, Verdict::Ok) << f.line;
}

// ----------------------------------------------------------------------------- brltty

TEST(DoctorBrltty, NotInstalledIsFine) {
    // The rules exist but no brltty program is placed in bin or usr/bin, so rules alone give Ok.
    SystemFixture fx;
    fx.Write("usr/lib/udev/rules.d/85-brltty.rules", "ENV{PRODUCT}==\"1a86/7523/*\", GOTO=\"brltty_usb_run\"\n");
    const Finding f = CheckBrltty(fx.Inputs());
    EXPECT_EQ(f.verdict, Verdict::Ok);
    EXPECT_EQ(f.line, "brltty não está instalado.");
}

// The program sits in bin/ this time; each ENV{PRODUCT} id pair is listed in the line, with the
// vendor padded to four digits (403 becomes 0403).
TEST(DoctorBrltty, ItsRulesForUsbSerialAdaptorsAreAWarningWithTheMaskAsFix) {
    SystemFixture fx;
    fx.AddProgram("bin/brltty");
    fx.Write("usr/lib/udev/rules.d/85-brltty.rules",
             "# Device: 1A86:7523\n"
             "ENV{PRODUCT}==\"1a86/7523/*\", ENV{BRLTTY_BRAILLE_DRIVER}=\"bm\", GOTO=\"brltty_usb_run\"\n"
             "ENV{PRODUCT}==\"403/6001/*\", ENV{BRLTTY_BRAILLE_DRIVER}=\"hm\", GOTO=\"brltty_usb_run\"\n");
    const Finding f = CheckBrltty(fx.Inputs());
    EXPECT_EQ(f.verdict, Verdict::Warning);
    EXPECT_EQ(f.line,
              "brltty instalado, e a regra 85-brltty.rules toma adaptadores USB-serial (1a86:7523 CH340, 0403:6001 "
              "FTDI) como terminais braille: a porta ttyUSB deles some.");
    EXPECT_EQ(f.fix,
              "se ninguém usa um terminal braille neste computador: sudo ln -s /dev/null "
              "/etc/udev/rules.d/85-brltty.rules && sudo udevadm control --reload-rules; depois reconecte o adaptador");
    EXPECT_FALSE(f.rootFix);  // a braille user's display must not be taken away by a button
}

// The ATTRS{idVendor}/ATTRS{idProduct} form also counts as a USB-serial rule; masking it with
// /dev/null in etc turns the Warning into Ok.
TEST(DoctorBrltty, MaskedRulesAreFine) {
    SystemFixture fx;
    fx.AddProgram("usr/bin/brltty");
    fx.Write("usr/lib/udev/rules.d/85-brltty.rules",
             "ATTRS{idVendor}==\"10c4\", ATTRS{idProduct}==\"ea60\", GOTO=\"brltty_usb_run\"\n");
    EXPECT_EQ(CheckBrltty(fx.Inputs()).verdict, Verdict::Warning);
    fs::create_symlink("/dev/null", fx.Root() / "etc/udev/rules.d/85-brltty.rules");
    const Finding f = CheckBrltty(fx.Inputs());
    EXPECT_EQ(f.verdict, Verdict::Ok);
    EXPECT_EQ(f.line, "brltty instalado, sem regras udev para adaptadores USB-serial.");
}

// ----------------------------------------------------------------------------- stale links

TEST(DoctorStaleLinks, ALinkToAGonePseudoTerminalIsNamedWithItsRemoval) {
    // Both links point to pseudo-terminal numbers taken not to exist. The one in the fixture's dev
    // needs sudo to remove; the one in the user's folder does not.
    SystemFixture fx;
    fs::create_symlink("/dev/pts/987654", fx.Root() / "dev/ttyORVEL0");
    const fs::path user = fx.Root() / "run/user/4242";
    fs::create_directories(user);
    fs::create_symlink("/dev/pts/987655", user / "ttyORVEL1");
    DoctorInputs in = fx.Inputs();
    // Inputs() leaves userPortDir unset, so this test sets it to make the second link visible.
    in.userPortDir = user;
    const auto findings = CheckStaleLinks(in);
    ASSERT_EQ(findings.size(), 2u);
    EXPECT_EQ(findings[0].verdict, Verdict::Warning);
    EXPECT_EQ(findings[0].line,
              "Link antigo: " + (fx.Root() / "dev/ttyORVEL0").string() + " -> /dev/pts/987654, que não existe mais.");
    EXPECT_EQ(findings[0].fix, "sudo rm " + (fx.Root() / "dev/ttyORVEL0").string());
    EXPECT_EQ(findings[1].fix, "rm " + (user / "ttyORVEL1").string());  // the user's own folder
    EXPECT_FALSE(RunDoctor(in).Blocking());
}

// Two links to one live pseudo-terminal; only the link whose own timestamps predate the pty counts
// as stale.
TEST(DoctorStaleLinks, ALinkOlderThanItsPseudoTerminalIsStale) {
    SystemFixture fx;
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string slave = ::ptsname(master);
    const fs::path fresh = fx.Root() / "dev/ttyV0", old = fx.Root() / "dev/ttyV1";
    fs::create_symlink(slave, fresh);
    fs::create_symlink(slave, old);
    // ttyV1 was made an hour before this pseudo-terminal: for another one of that number.
    struct stat pty {};
    ASSERT_EQ(::stat(slave.c_str(), &pty), 0);
    // Both access and modification times are set an hour before the pty's ctime;
    // AT_SYMLINK_NOFOLLOW changes the link itself, not the pts node.
    const timespec times[2] = {{pty.st_ctim.tv_sec - 3600, 0}, {pty.st_ctim.tv_sec - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, old.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    // Checked before the master is closed, so the slave still exists and the link is judged by
    // age, not absence.
    const auto findings = CheckStaleLinks(fx.Inputs());
    ::close(master);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].line, "Link antigo: " + old.string() + " -> " + slave +
                                    ", pseudo-terminal criado depois do link (agora de outro programa).");
    EXPECT_EQ(findings[0].fix, "sudo rm " + old.string());
}

// With no stale links a single Ok finding is still returned, so the report always has a line for
// this check.
TEST(DoctorStaleLinks, NoneIsSaidInOneLine) {
    SystemFixture fx;
    const auto findings = CheckStaleLinks(fx.Inputs());
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].verdict, Verdict::Ok);
    EXPECT_EQ(findings[0].line, "Nenhum link antigo entre as portas.");
}

// ----------------------------------------------------------------------------- history folder

TEST(DoctorHistory, NoSpaceIsAWarningWithTheFreeBytes) {
    // freeBytes is copied into the lambda when Inputs() runs, so it must be set first.
    SystemFixture fx;
    fx.freeBytes = 0;
    DoctorInputs in = fx.Inputs();
    fs::create_directories(in.historyRoot);
    const Finding f = CheckHistoryFolder(in);
    EXPECT_EQ(f.verdict, Verdict::Warning);
    EXPECT_EQ(f.line, "Histórico das unidades: " + in.historyRoot +
                          " quase sem espaço (0 bytes livres); novas cópias e linhas do registro de serviço podem "
                          "falhar.");
    EXPECT_EQ(f.fix, "libere espaço no disco de " + in.historyRoot);
}

// 12,345,678,901 bytes is 12.35 thousand million, shown with one decimal and a comma as "12,3 GB".
TEST(DoctorHistory, AWritableFolderWithSpaceSaysHowMuch) {
    SystemFixture fx;
    fx.freeBytes = 12'345'678'901ull;
    DoctorInputs in = fx.Inputs();
    EXPECT_EQ(CheckHistoryFolder(in).line,
              "Histórico das unidades: " + in.historyRoot + " será criada ao primeiro uso, 12,3 GB livres.");
    // Once the folder exists the same space is reported as writable instead of "will be created".
    fs::create_directories(in.historyRoot);
    const Finding f = CheckHistoryFolder(in);
    EXPECT_EQ(f.verdict, Verdict::Ok);
    EXPECT_EQ(f.line, "Histórico das unidades: " + in.historyRoot + " gravável, 12,3 GB livres.");
}

// A regular file at home/alice/.local keeps the history folder beneath it from being made, and the
// line names that file.
TEST(DoctorHistory, AFolderThatCannotBeMadeIsAWarning) {
    SystemFixture fx;
    DoctorInputs in = fx.Inputs();
    fx.Write("home/alice/.local", "a file where the folder should be");
    const Finding f = CheckHistoryFolder(in);
    EXPECT_EQ(f.verdict, Verdict::Warning);
    EXPECT_NE(f.line.find("não pode ser gravada (" + (fx.Root() / "home/alice/.local").string() + " não é uma pasta)"),
              std::string::npos)
        << f.line;
    // An empty historyRoot is also a Warning rather than an error.
    in.historyRoot.clear();
    EXPECT_EQ(CheckHistoryFolder(in).verdict, Verdict::Warning);
}

// ----------------------------------------------------------------------------- firmware

TEST(DoctorFirmware, ThePlaceholderIsAWarningAboutRealUnits) {
    // Inputs() sets firmwarePlaceholder to false, so the first check is Ok before the flag is
    // turned on.
    SystemFixture fx;
    DoctorInputs in = fx.Inputs();
    EXPECT_EQ(CheckFirmware(in).verdict, Verdict::Ok);
    in.firmwarePlaceholder = true;
    const Finding f = CheckFirmware(in);
    EXPECT_EQ(f.verdict, Verdict::Warning);
    EXPECT_NE(f.line.find("o firmware de uma unidade real não pode ser atualizado"), std::string::npos);
}

// ----------------------------------------------------------------------------- the report

TEST(DoctorReportText, OneLinePerCheckTheFixUnderItAndAVerdictAtTheEnd) {
    // Not in dialout plus ModemManager without a rule gives two Failures, and the placeholder
    // firmware one Warning; brltty is absent and stays Ok.
    SystemFixture fx;
    fx.SetUser(false, false);
    fx.AddDevice("ttyACM0");
    fx.AddProcess(812, "ModemManager");
    DoctorInputs in = fx.Inputs();
    in.firmwarePlaceholder = true;
    const DoctorReport report = RunDoctor(in);
    EXPECT_TRUE(report.Blocking());
    const std::string text = report.Text();
    // The heading carries the tool version and in.now as UTC, then a blank line, then the first
    // check.
    EXPECT_EQ(text.rfind("Diagnóstico do OrvelTool v2.43.A, 2026-12-13 22:05:59 UTC\n\n[FALHA] Porta ttyACM0 (", 0), 0u)
        << text;
    // Each fix sits on its own line under its finding, indented by eight spaces.
    EXPECT_NE(text.find("\n        Correção: sudo usermod -aG dialout alice e depois entre de novo na sessão\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\n[FALHA] ModemManager em execução (PID 812) sem regra"), std::string::npos);
    EXPECT_NE(text.find("\n[OK]    brltty não está instalado.\n"), std::string::npos);
    EXPECT_NE(text.find("\n[AVISO] Firmware: "), std::string::npos);
    EXPECT_NE(text.find("\n\nResultado: 2 falhas impedem o uso de uma unidade (1 aviso).\n"), std::string::npos)
        << text;

    // The same inputs are rerun: SetUser rewrites alice's files under the same root and removing
    // proc/812 ends ModemManager, so nothing remains to block.
    fx.SetUser(true, true);
    std::filesystem::remove_all(fx.Root() / "proc/812");
    in.firmwarePlaceholder = false;
    const DoctorReport fine = RunDoctor(in);
    EXPECT_FALSE(fine.Blocking());
    EXPECT_NE(fine.Text().find("\nResultado: nada impede o uso de uma unidade.\n"), std::string::npos) << fine.Text();
}

// Below a thousand the count is in bytes; above it decimal units with one decimal and a comma, so
// 16,777,216 becomes "16,8 MB".
TEST(DoctorReportText, ByteCountsReadAsPeopleReadThem) {
    EXPECT_EQ(ByteText(0), "0 bytes");
    EXPECT_EQ(ByteText(999), "999 bytes");
    EXPECT_EQ(ByteText(16'777'216), "16,8 MB");
    EXPECT_EQ(ByteText(12'345'678'901ull), "12,3 GB");
}

// ----------------------------------------------------------------------------- "Corrigir"

TEST(DoctorRootFix, OnePlanForBothFixesSaidExactlyAndRunThroughPkexec) {
    // Two identical group fixes, one rule install, and a group fix whose user name starts with a
    // dash.
    DoctorReport report;
    report.findings.push_back({Verdict::Failure, "a", "", RootFix{RootFix::Kind::AddUserToGroup, "alice", "dialout"}});
    report.findings.push_back({Verdict::Failure, "b", "", RootFix{RootFix::Kind::AddUserToGroup, "alice", "dialout"}});
    report.findings.push_back({Verdict::Failure, "c", "", RootFix{RootFix::Kind::InstallUdevRule, {}, {}}});
    report.findings.push_back({Verdict::Failure, "d", "", RootFix{RootFix::Kind::AddUserToGroup, "-o pwned", "x"}});
    const RootFixPlan plan = RootFixPlanOf(report);
    EXPECT_TRUE(plan.installUdevRule);
    ASSERT_EQ(plan.addToGroup.size(), 1u);  // the same fix once; an unsafe name never

    // The rule step comes first and the group step second, each numbered, and the text ends by
    // asking to continue.
    const std::string said = RootFixDescription(plan);
    EXPECT_NE(said.find("1. gravar a regra udev /etc/udev/rules.d/99-orvel.rules"), std::string::npos) << said;
    EXPECT_NE(said.find("SUBSYSTEM==\"tty\", KERNEL==\"ttyACM[0-9]*\", ENV{ID_MM_DEVICE_IGNORE}=\"1\""),
              std::string::npos);
    EXPECT_NE(said.find("udevadm control --reload-rules"), std::string::npos);
    EXPECT_NE(said.find("2. adicionar alice ao grupo dialout (usermod -aG dialout alice);"), std::string::npos);
    EXPECT_NE(said.find("\nDepois: reconecte a unidade; entre de novo na sessão para que o grupo valha.\n\nContinuar?"),
              std::string::npos)
        << said;

    // pkexec runs /bin/sh -c with the whole plan as one script, so there is a single authorization
    // for both fixes.
    const std::vector<std::string> command = RootFixCommand(plan, "/usr/bin/pkexec");
    ASSERT_EQ(command.size(), 4u);
    EXPECT_EQ(command[0], "/usr/bin/pkexec");
    EXPECT_EQ(command[1], "/bin/sh");
    EXPECT_EQ(command[2], "-c");
    // set -e stops at the first failing step; the rule goes to a .new file that mv -f then renames
    // over the final name; the quoted here-document delimiter keeps the shell from expanding
    // anything inside the rule; usermod gets both names single-quoted.
    EXPECT_EQ(command[3], "set -e\numask 022\nmkdir -p /etc/udev/rules.d\n"
                          "cat > /etc/udev/rules.d/99-orvel.rules.new <<'ORVEL_RULE_END'\n" +
                              OrvelRule() +
                              "ORVEL_RULE_END\n"
                              "mv -f /etc/udev/rules.d/99-orvel.rules.new /etc/udev/rules.d/99-orvel.rules\n"
                              "udevadm control --reload-rules\n"
                              "usermod -aG 'dialout' 'alice'\n");
}

// Runs the generated script for real, with its paths moved into a temp folder, and compares the
// file it leaves behind with the docs rule.
TEST(DoctorRootFix, TheScriptWritesExactlyTheRuleOfTheDocs) {
    EXPECT_EQ(std::string(kOrvelUdevRule), OrvelRule());
    // Run with the paths moved into a folder of ours and the root-only steps left out.
    sim::TempDir dir("orvel-rootfix");
    RootFixPlan plan;
    plan.installUdevRule = true;
    // Only the commands' paths: the rule's own comments name /etc/udev and udevadm too.
    std::string script;
    std::istringstream lines(RootFixScript(plan));
    // Only mkdir, cat and mv lines are rewritten: 9 is the length of "/etc/udev", and the rule's
    // own comment lines also contain that text and must stay as they are.
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("mkdir ", 0) == 0 || line.rfind("cat > ", 0) == 0 || line.rfind("mv -f ", 0) == 0)
            for (size_t at; (at = line.find("/etc/udev")) != std::string::npos;)
                line.replace(at, 9, dir.Path().string() + "/etc-udev");
        // udevadm would need root, so the reload step becomes a no-op.
        if (line == "udevadm control --reload-rules") line = "true";
        script += line + "\n";
    }
    const std::string file = dir.File("script.sh");
    std::ofstream(file) << script;
    // The script runs under /bin/sh and must exit 0; with set -e any failing step makes it exit
    // nonzero.
    ASSERT_EQ(std::system(("/bin/sh " + file).c_str()), 0);
    EXPECT_EQ(ReadText(dir.Path() / "etc-udev/rules.d/99-orvel.rules"), OrvelRule());
    // The rename must consume the .new file.
    EXPECT_FALSE(fs::exists(dir.Path() / "etc-udev/rules.d/99-orvel.rules.new"));
}

// Absent, or present but without the setuid bit, pkexec is not found; after chmod 04755 it is, at
// the fixture's usr/bin path.
TEST(DoctorRootFix, IsOfferedOnlyWithASetuidPkexec) {
    SystemFixture fx;
    const SystemPaths paths = SystemPaths::Under(fx.Root());
    EXPECT_FALSE(FindPkexec(paths));
    fx.AddProgram("usr/bin/pkexec");
    EXPECT_FALSE(FindPkexec(paths));
    ::chmod((fx.Root() / "usr/bin/pkexec").c_str(), 04755);
    ASSERT_TRUE(FindPkexec(paths));
    EXPECT_EQ(*FindPkexec(paths), fx.Root() / "usr/bin/pkexec");
}

// Status 0 means done, 126 cancelled, 127 denied or not obtained, no status means pkexec could not
// be run, and any other code, such as 1, means the script stopped partway.
TEST(DoctorRootFix, TheOutcomeSaysWhatWasDoneOrThatNothingWas) {
    RootFixPlan plan;
    plan.installUdevRule = true;
    plan.addToGroup.push_back({RootFix::Kind::AddUserToGroup, "alice", "dialout"});
    EXPECT_EQ(RootFixOutcome(plan, 0),
              "Correção feita. Reconecte a unidade. Entre de novo na sessão para que o grupo valha.");
    EXPECT_EQ(RootFixOutcome(plan, 126), "Autorização cancelada: nada foi alterado.");
    EXPECT_EQ(RootFixOutcome(plan, 127), "Autorização negada ou não obtida: nada foi alterado.");
    EXPECT_EQ(RootFixOutcome(plan, std::nullopt), "Não foi possível executar o pkexec: nada foi alterado.");
    EXPECT_NE(RootFixOutcome(plan, 1).find("parou no meio (saída 1)"), std::string::npos);
}

// Accepted names use letters, digits, dot and underscore, and may end in $; empty names, a leading
// dash or dot, spaces, quotes, semicolons, an all-digit name and bytes outside ASCII are refused.
TEST(DoctorRootFix, AccountNamesThatCouldBeReadAsOptionsOrWordsAreRefused) {
    for (const char* good : {"alice", "dialout", "j.silva", "tec_2", "machine$"}) EXPECT_TRUE(PlainAccountName(good)) << good;
    for (const char* bad : {"", "-o", "a b", "a'b", "1000", ".hidden", "x;rm", "jos\xc3\xa9"})
        EXPECT_FALSE(PlainAccountName(bad)) << bad;
}

}  // namespace
}  // namespace orvel::testing
