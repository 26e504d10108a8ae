// The real serial port adapter against a pseudo-terminal pair: the test speaks as the
// unit on the master side.
#include <dlfcn.h>
#include <grp.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <map>
#include <utility>

#include "form_fixture.h"
#include "platform/port_enumeration.h"
#include "platform/port_names.h"
#include "platform/port_resolution.h"
#include "platform/qt_serial_port.h"
#include "pty_pair.h"
#include "sim/child_process.h"

// ------------------------------------------------------------------ what the device is asked
// A pseudo-terminal keeps most terminal settings, but the kernel gives it 8 data bits
// without parity whatever is asked, and it has no modem lines: TIOCMGET, TIOCMBIS, TIOCMBIC
// and TIOCMSET fail on it. This program's tcsetattr and ioctl stand in for the C library's
// for every caller in the program (Qt included), so they hand every call on to the C
// library's own. Only while a DeviceProbe is alive do they also note each setting asked of
// a terminal and give a terminal without modem lines the DTR and RTS lines of a USB serial
// device: both raised when it is opened, then as the port sets them.

namespace orvel::testing {
class DeviceProbe;
DeviceProbe* g_deviceProbe = nullptr;

class DeviceProbe {
public:
    DeviceProbe() { g_deviceProbe = this; }
    ~DeviceProbe() { g_deviceProbe = nullptr; }
    DeviceProbe(const DeviceProbe&) = delete;
    DeviceProbe& operator=(const DeviceProbe&) = delete;

    // Every setting asked of the terminal open as `fd`, in order.
    std::vector<termios> Requests(int fd) const {
        std::vector<termios> out;
        for (const auto& [f, t] : requests_)
            if (f == fd) out.push_back(t);
        return out;
    }
    // The modelled modem lines of `fd` (TIOCM_ bits).
    int& Lines(int fd) { return lines_.try_emplace(fd, TIOCM_DTR | TIOCM_RTS).first->second; }
    void NoteRequest(int fd, const termios& t) { requests_.emplace_back(fd, t); }

private:
    std::vector<std::pair<int, termios>> requests_;
    std::map<int, int> lines_;
};

namespace {

template <typename Function>
Function NextDefinition(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// The modem-line requests; each takes an int*.
bool IsModemLineRequest(unsigned long request) {
    return request == TIOCMGET || request == TIOCMBIS || request == TIOCMBIC || request == TIOCMSET;
}

// Terminal requests made without a third argument. Any other request has one (a pointer,
// or an integer passed in its place), as the kernel reads it.
bool TakesNoArgument(unsigned long request) {
    return request == TIOCEXCL || request == TIOCNXCL || request == TIOCNOTTY || request == TIOCSBRK ||
           request == TIOCCBRK || request == FIOCLEX || request == FIONCLEX;
}

}  // namespace
}  // namespace orvel::testing

extern "C" int tcsetattr(int fd, int action, const struct termios* t) noexcept {
    using Real = int (*)(int, int, const struct termios*);
    static const Real real = orvel::testing::NextDefinition<Real>("tcsetattr");
    if (orvel::testing::g_deviceProbe && t) orvel::testing::g_deviceProbe->NoteRequest(fd, *t);
    return real(fd, action, t);
}

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept {
    using Real = int (*)(int, unsigned long, ...);
    static const Real real = orvel::testing::NextDefinition<Real>("ioctl");
    if (orvel::testing::TakesNoArgument(request)) return real(fd, request);
    va_list args;
    va_start(args, request);
    if (!orvel::testing::IsModemLineRequest(request)) {
        void* arg = va_arg(args, void*);
        va_end(args);
        return real(fd, request, arg);
    }
    int* bits = va_arg(args, int*);
    va_end(args);
    const int r = real(fd, request, bits);
    if (r != -1 || !orvel::testing::g_deviceProbe || bits == nullptr) return r;
    if (errno != ENOTTY && errno != EINVAL) return -1;
    int& lines = orvel::testing::g_deviceProbe->Lines(fd);
    if (request == TIOCMGET) *bits = lines;
    if (request == TIOCMBIS) lines |= *bits;
    if (request == TIOCMBIC) lines &= ~*bits;
    if (request == TIOCMSET) lines = *bits;
    return 0;
}

namespace orvel::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int32_t kLinkRate = 3686400;
const Bytes kNack = {0xBC, 0x12, 0x03, 0x00, 0x00, 0x00, 0x00, 0xD1};

std::vector<std::string> LogLinesOf(const TForm1& form) {
    std::vector<std::string> out;
    for (const QString& line : form.Log->toPlainText().split('\n')) out.push_back(line.toStdString());
    return out;
}

std::vector<std::string> ListedNames(const TForm1& form) {
    std::vector<std::string> out;
    for (int i = 0; i < form.ComboBox1->count(); ++i) out.push_back(form.ComboBox1->itemText(i).toStdString());
    return out;
}

class SerialPty : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pty.Ok()) << pty.Error(); }
    // Opens the slave through `port` by a tty-style link, at the link rate.
    void OpenByLink(QtSerialPort& port) {
        const std::string link = pty.LinkIn(dir.Path(), "ttyORVEL0");
        ASSERT_FALSE(link.empty());
        port.SetPortName(link);
        port.SetCustomBaudRate(kLinkRate);
        ASSERT_TRUE(port.Open());
    }
    sim::TempDir dir{"orvel-pty"};  // the links of one test, removed with it
    PtyPair pty;
};

TEST_F(SerialPty, WindowOpensAPtyAtTheLinkRateAndExchangesFramesBothWays) {
    QtSerialPort port;
    FakePlatform fake;
    TForm1 form(Platform{port, fake.boxes, fake.clock, fake.web, fake.shell, fake.exePath});
    port.SetCustomBaudRate(kLinkRate);
    const std::string link = pty.LinkIn(dir.Path(), "ttyORVEL1");
    ASSERT_FALSE(link.empty());
    form.ComboBox1->clear();
    form.ComboBox1->addItem(QString::fromStdString(link));
    form.ComboBox1->SetItemIndex(0);

    form.ButtonVCP->click();

    ASSERT_TRUE(port.Connected());
    EXPECT_EQ(LogLinesOf(form), (std::vector<std::string>{"Conexão aberta..."}));
    EXPECT_EQ(pty.SlaveOutputSpeed(), std::optional<uint32_t>(kLinkRate));

    // The unit speaks: the receive event counts the NACK.
    ASSERT_TRUE(pty.Write(kNack));
    EXPECT_TRUE(WaitUntil([&] { return form.ErrorCounters.Nacks == 1; }, 3000ms));

    // The tool speaks: the unit reads the jump frame byte for byte.
    const Bytes jump = BuildFrame(kCmdJump, {});
    EXPECT_EQ(form.VCP.Write(jump), 8);
    EXPECT_EQ(pty.Read(jump.size() + 1, 300ms), jump);

    form.ButtonVCP->click();
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(LogLinesOf(form).back(), "Conexão fechada...");
}

// The tool's own descriptor of the pty's slave, found among the program's open files.
int ToolDescriptorOf(const PtyPair& pty) {
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const fs::path target = fs::read_symlink(entry.path(), ec);
        if (ec || target != pty.SlavePath()) continue;
        const int fd = std::stoi(entry.path().filename().string());
        if (fd != pty.SlaveFd()) return fd;
    }
    return -1;
}

TEST_F(SerialPty, TheAdapterOpensThePortAt8N1WithoutFlowControlAndWithDtrAndRtsOff) {
    // Another program left the port with two stop bits and hardware and software flow control.
    std::optional<termios> before = pty.SlaveTermios();
    ASSERT_TRUE(before.has_value());
    before->c_cflag |= CSTOPB | CRTSCTS;
    before->c_iflag |= IXON | IXOFF | IXANY;
    ASSERT_TRUE(pty.SetSlaveTermios(*before));

    DeviceProbe probe;
    QtSerialPort port;
    OpenByLink(port);
    const int fd = ToolDescriptorOf(pty);
    ASSERT_GE(fd, 0) << "the adapter's descriptor of " << pty.SlavePath();

    // What the pseudo-terminal keeps, read back from it.
    const std::optional<termios> t = pty.SlaveTermios();
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t->c_cflag & PARENB, 0u);
    EXPECT_EQ(t->c_cflag & CSTOPB, 0u) << "one stop bit";
    EXPECT_EQ(t->c_cflag & CRTSCTS, 0u) << "no CTS handshake";
    EXPECT_EQ(t->c_iflag & (IXON | IXOFF), 0u) << "no XON/XOFF either way";
    EXPECT_EQ(pty.SlaveOutputSpeed(), std::optional<uint32_t>(kLinkRate));

    // What it cannot keep: every setting the adapter asked of it had 8 data bits and no parity.
    const std::vector<termios> asked = probe.Requests(fd);
    ASSERT_FALSE(asked.empty());
    for (const termios& r : asked) {
        EXPECT_EQ(r.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(r.c_cflag & PARENB, 0u);
    }

    // The modem lines, as the modelled device has them after the open.
    int lines = 0;
    ASSERT_EQ(::ioctl(fd, TIOCMGET, &lines), 0);
    EXPECT_EQ(lines & TIOCM_DTR, 0) << "DTR held inactive";
    EXPECT_EQ(lines & TIOCM_RTS, 0) << "RTS held inactive";
    port.Close();
}

// Outside a probe the stand-ins are the C library's own calls, requests made without an
// argument included; inside one only the modem lines of a terminal without any are modelled.
TEST_F(SerialPty, TheStandInIoctlModelsModemLinesOnlyWhileAProbeIsAlive) {
    const int fd = pty.SlaveFd();
    int lines = 0;
    EXPECT_EQ(::ioctl(fd, TIOCMGET, &lines), -1) << "a pseudo-terminal has no modem lines";
    EXPECT_TRUE(errno == ENOTTY || errno == EINVAL) << std::strerror(errno);
    int exclusive = -1;
    ASSERT_EQ(::ioctl(fd, TIOCEXCL), 0);
    ASSERT_EQ(::ioctl(fd, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
    ASSERT_EQ(::ioctl(fd, TIOCNXCL), 0);
    ASSERT_EQ(::ioctl(fd, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    {
        DeviceProbe probe;
        ASSERT_EQ(::ioctl(fd, TIOCMGET, &lines), 0);
        EXPECT_EQ(lines, TIOCM_DTR | TIOCM_RTS);
        const int dtr = TIOCM_DTR;
        ASSERT_EQ(::ioctl(fd, TIOCMBIC, &dtr), 0);
        ASSERT_EQ(::ioctl(fd, TIOCMGET, &lines), 0);
        EXPECT_EQ(lines, TIOCM_RTS);
        ASSERT_EQ(::ioctl(fd, TIOCEXCL), 0);  // other requests still reach the device
        ASSERT_EQ(::ioctl(fd, TIOCGEXCL, &exclusive), 0);
        EXPECT_EQ(exclusive, 1);
    }
    EXPECT_EQ(::ioctl(fd, TIOCMGET, &lines), -1) << "inert again once the probe is gone";
}

TEST_F(SerialPty, APortOpenOnAPseudoTerminalSaysSoWhetherReachedByLinkOrByPath) {
    QtSerialPort port;
    EXPECT_FALSE(port.IsPseudoTerminal());  // closed
    OpenByLink(port);
    EXPECT_TRUE(port.IsPseudoTerminal());
    port.Close();
    EXPECT_FALSE(port.IsPseudoTerminal());
    port.SetPortName(pty.SlavePath());
    ASSERT_TRUE(port.Open());
    EXPECT_TRUE(port.IsPseudoTerminal());
}

TEST_F(SerialPty, ATerminalThatIsNoPseudoTerminalSlaveIsNotTakenForOne) {
    // The pseudo-terminal multiplexer is a terminal device, but no simulated unit. (It may
    // be a link to /dev/pts/ptmx.)
    // Both names are tried: where /dev/ptmx is the device itself, the one under /dev/pts is
    // the case that looks most like a slave.
    int opened = 0;
    for (const char* name : {"/dev/ptmx", "/dev/pts/ptmx"}) {
        QtSerialPort port;
        port.SetPortName(name);
        if (!port.Open()) continue;
        ++opened;
        EXPECT_FALSE(port.IsPseudoTerminal()) << name;
    }
    if (opened == 0) GTEST_SKIP() << "the multiplexer does not open as a serial port here";
}

TEST_F(SerialPty, BytesArrivingDuringAReceiveEventAreReportedRightAfterIt) {
    QtSerialPort port;
    OpenByLink(port);
    std::vector<int> counts;
    port.SetRxHandler([&](int count) {
        counts.push_back(count);
        if (counts.size() == 1) {
            // More bytes come while the handler lets events run; Qt takes them in but
            // raises no event for them.
            EXPECT_TRUE(pty.Write(kNack));
            EXPECT_TRUE(WaitUntil([&] { return port.BytesWaiting() >= count + 8; }, 3000ms));
        }
        Bytes buffer(static_cast<size_t>(count));
        EXPECT_EQ(port.Read(buffer.data(), count), count);
    });
    ASSERT_TRUE(pty.Write(kNack));
    EXPECT_TRUE(WaitUntil([&] { return counts.size() >= 2; }, 3000ms));
    EXPECT_EQ(counts, (std::vector<int>{8, 8}));
}

TEST_F(SerialPty, PeerGoingAwayLeavesThePortOpenButNotConnected) {
    QtSerialPort port;
    OpenByLink(port);
    pty.CloseSlave();
    pty.CloseMaster();
    EXPECT_TRUE(WaitUntil([&] { return !port.Connected(); }, 3000ms));
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(port.Write(kNack), -1);
    RunEventsFor(50);  // the hung-up device is let go of without spinning
    port.Close();
    EXPECT_FALSE(port.IsOpen());
}

TEST_F(SerialPty, WritesToAPeerThatNeverReadsAreRefusedInsteadOfBlocking) {
    QtSerialPort port;
    OpenByLink(port);
    const Bytes block = BuildFrame(kCmdConfigBlock, Bytes(54, 0x5A));
    int accepted = 0;
    while (accepted < 100000 && port.Write(block) == static_cast<int>(block.size())) ++accepted;
    EXPECT_LT(accepted, 100000);
    EXPECT_TRUE(port.Connected());  // a full queue is no lost device
    // Once the peer reads again, writing works again.
    pty.Read(static_cast<size_t>(accepted) * block.size(), 3000ms);
    EXPECT_TRUE(WaitUntil([&] { return port.Write(block) == static_cast<int>(block.size()); }, 3000ms));
}

TEST_F(SerialPty, OpeningAPortThatIsGoneFailsAndSaysItIsGone) {
    fs::create_symlink("/dev/pts/999999", dir.Path() / "ttyDANGLING");
    for (const std::string& name : {(dir.Path() / "ttyNOTHERE").string(), (dir.Path() / "ttyDANGLING").string(),
                                   std::string("ttyORVELGONE") + std::to_string(::getpid())}) {
        SCOPED_TRACE(name);
        QtSerialPort port;
        port.SetUserPortDir(dir.Path());
        port.SetPortName(name);
        EXPECT_FALSE(port.Open());
        EXPECT_EQ(port.LastOpenError(), OpenError::Gone);
        EXPECT_FALSE(port.IsOpen());
        EXPECT_FALSE(port.Connected());
    }
}

// The cause told from Qt's error and what is at the path. Qt may report a path that went
// away while opening as another error than "not found"; it is still gone.
TEST_F(SerialPty, TheCauseOfAFailedOpenComesFromQtsErrorAndThePath) {
    const fs::path d = dir.Path();
    fs::create_symlink("/dev/pts/999999", d / "ttyDANGLING");
    const std::string mine = dir.File("mine");
    std::ofstream(mine).put('x');
    const std::string absent = (d / "absent").string(), dangling = (d / "ttyDANGLING").string();
    struct Case {
        QSerialPort::SerialPortError error;
        std::string location;
        OpenError expected;
    } cases[] = {
        {QSerialPort::DeviceNotFoundError, absent, OpenError::Gone},
        {QSerialPort::DeviceNotFoundError, pty.SlavePath(), OpenError::Gone},  // Qt's word stands
        {QSerialPort::PermissionError, absent, OpenError::Gone},
        {QSerialPort::ResourceError, dangling, OpenError::Gone},
        {QSerialPort::OpenError, mine + "/under-a-file", OpenError::Gone},
        {QSerialPort::PermissionError, mine, OpenError::Busy},  // ours to read and write: held
        {QSerialPort::UnknownError, mine, OpenError::Other},
        {QSerialPort::ResourceError, pty.SlavePath(), OpenError::Other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.error)) + " " + c.location);
        EXPECT_EQ(OpenErrorOf(c.error, c.location), c.expected);
    }
}

// What the window logs when its connect button meets `device` and fails: the log, one
// entry per line, and the state of the button and the port.
std::vector<std::string> LogOfAFailedOpen(const std::string& device) {
    QtSerialPort port;
    FakePlatform fake;
    TForm1 form(Platform{port, fake.boxes, fake.clock, fake.web, fake.shell, fake.exePath});
    form.ComboBox1->clear();
    form.ComboBox1->addItem(QString::fromStdString(device));
    form.ComboBox1->SetItemIndex(0);
    form.ButtonVCP->click();
    std::vector<std::string> lines = LogLinesOf(form);
    const bool closed = !form.ButtonVCP->Down() && !port.IsOpen() && form.ComboBox1->isEnabled();
    lines.push_back(closed ? "(button up, port closed)" : "(port open)");
    return lines;
}

// Runs `work` as a user without root's rights to open any device: in a child that becomes
// nobody when the tests run as root (as in CI), in this process otherwise. Returns its
// lines; `error` says what went wrong around it.
std::vector<std::string> AsAUser(const std::function<std::vector<std::string>()>& work, std::string& error) {
    if (::geteuid() != 0) return work();
    int out[2];
    if (::pipe(out) != 0) {
        error = "pipe failed";
        return {};
    }
    const pid_t child = ::fork();
    if (child < 0) {
        error = "fork failed";
        return {};
    }
    if (child == 0) {
        ::close(out[0]);
        const passwd* nobody = ::getpwnam("nobody");
        const bool dropped = nobody && ::setgroups(0, nullptr) == 0 && ::setgid(nobody->pw_gid) == 0 &&
                             ::setuid(nobody->pw_uid) == 0 && ::geteuid() != 0;
        std::string text = dropped ? "" : "cannot become nobody\n";
        if (dropped)
            for (const std::string& line : work()) text += line + "\n";
        const ssize_t written = ::write(out[1], text.data(), text.size());
        ::_exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
    }
    ::close(out[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) error = "the child failed";
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    return lines;
}

TEST_F(SerialPty, APortTheUserMayNotOpenLogsTheCauseAndTheFix) {
    // The terminal keeps its owner but grants nobody anything.
    ASSERT_EQ(::chmod(pty.SlavePath().c_str(), 0), 0);
    std::string error;
    const auto lines = AsAUser([&] { return LogOfAFailedOpen(pty.SlavePath()); }, error);
    ASSERT_EQ(error, "");
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Sem permissão para abrir a porta " + pty.SlavePath() +
                             ": adicione o seu usuário ao grupo dialout (sudo usermod -aG dialout $USER) e entre "
                             "novamente na sessão.",
                         "(button up, port closed)"}));
}

TEST_F(SerialPty, APortAnotherProgramHoldsForItselfLogsThatItIsBusy) {
    // Open to everyone, but held in exclusive use, as a terminal program may hold it.
    ASSERT_EQ(::chmod(pty.SlavePath().c_str(), 0666), 0);
    const int holder = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::ioctl(holder, TIOCEXCL), 0);
    std::string error;
    const auto lines = AsAUser([&] { return LogOfAFailedOpen(pty.SlavePath()); }, error);
    ::close(holder);
    ASSERT_EQ(error, "");
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "A porta " + pty.SlavePath() +
                             " está em uso por outro programa; feche-o e tente de novo (o ModemManager costuma "
                             "ocupar as portas USB, veja o README).",
                         "(button up, port closed)"}));
}

TEST_F(SerialPty, APortAnotherQtProgramHasOpenIsBusy) {
    // Qt's serial ports lock a device for the program that opens it; the lock holds even
    // for root.
    QtSerialPort holder;
    holder.SetPortName(pty.SlavePath());
    ASSERT_TRUE(holder.Open());
    QtSerialPort port;
    port.SetPortName(pty.SlavePath());
    EXPECT_FALSE(port.Open());
    EXPECT_EQ(port.LastOpenError(), OpenError::Busy);
    holder.Close();
    EXPECT_TRUE(port.Open());
    EXPECT_EQ(port.LastOpenError(), OpenError::None);
}

// ------------------------------------------------------------------ the user's port folder

TEST_F(SerialPty, LinksToPtysInTheUsersFolderAreListedByNameAndOpenTheRightDevice) {
    // A name no link in /dev has (a demo may be running on this machine).
    const std::string name = "ttyORVELU" + std::to_string(::getpid());
    const fs::path d = dir.Path();  // made for us alone, as the user's folder is
    ASSERT_FALSE(pty.LinkIn(d, name).empty());
    PtyPair other;
    ASSERT_TRUE(other.Ok()) << other.Error();
    fs::create_symlink("/dev/pts/999999", d / "ttyDANGLING");
    fs::create_symlink("/dev/null", d / "ttyNULL");
    std::ofstream(d / "ttyPLAIN").put('x');

    QtSerialPort port;
    port.SetUserPortDir(d);
    FakePlatform fake;
    TForm1 form(Platform{port, fake.boxes, fake.clock, fake.web, fake.shell, fake.exePath});
    form.ComboBox1DropDown();
    std::vector<std::string> listed;
    for (int i = 0; i < form.ComboBox1->count(); ++i) listed.push_back(form.ComboBox1->itemText(i).toStdString());
    EXPECT_EQ(listed, SortPortNames(listed));
    const int index = form.ComboBox1->findText(QString::fromStdString(name));
    ASSERT_GE(index, 0) << "not listed";
    for (const char* absent : {"ttyDANGLING", "ttyNULL", "ttyPLAIN"})
        EXPECT_EQ(form.ComboBox1->findText(absent), -1) << absent;
    EXPECT_EQ(form.ComboBox1->itemData(index, Qt::ToolTipRole).toString().toStdString(),
              "Dispositivo: " + (d / name).string() + " -> " + pty.SlavePath());

    form.ComboBox1->SetItemIndex(index);
    form.ButtonVCP->click();
    ASSERT_TRUE(port.Connected());
    EXPECT_EQ(port.PortName(), name);
    // The device behind the link, not another terminal, carries the unit's bytes.
    ASSERT_TRUE(pty.Write(kNack));
    EXPECT_TRUE(WaitUntil([&] { return form.ErrorCounters.Nacks == 1; }, 3000ms));
    const Bytes jump = BuildFrame(kCmdJump, {});
    EXPECT_EQ(form.VCP.Write(jump), 8);
    EXPECT_EQ(pty.Read(jump.size(), 1000ms), jump);
    EXPECT_TRUE(other.Read(1, 50ms).empty());
}

// A bare name means the system's device first: a link in the user's folder never stands
// in for a device of the same name in /dev.
TEST_F(SerialPty, ANameInDevWinsOverTheSameNameInTheUsersFolder) {
    if (::access("/dev", W_OK) != 0) GTEST_SKIP() << "/dev is not writable here";
    const std::string name = "ttyORVELS" + std::to_string(::getpid());
    const fs::path system = fs::path("/dev") / name;
    fs::create_symlink(pty.SlavePath(), system);
    struct Remove {
        fs::path path;
        ~Remove() {
            std::error_code ec;
            fs::remove(path, ec);
        }
    } removeSystem{system};
    PtyPair other;
    ASSERT_TRUE(other.Ok()) << other.Error();
    ASSERT_FALSE(other.LinkIn(dir.Path(), name).empty());

    QtSerialPort port;
    port.SetUserPortDir(dir.Path());
    port.SetPortName(name);
    ASSERT_TRUE(port.Open());
    const Bytes jump = BuildFrame(kCmdJump, {});
    EXPECT_EQ(port.Write(jump), 8);
    EXPECT_EQ(pty.Read(jump.size(), 1000ms), jump);
    EXPECT_TRUE(other.Read(1, 50ms).empty());
}

TEST_F(SerialPty, AUsersFolderThatOthersMayWriteIsNotLookedIn) {
    const std::string name = "ttyORVELU" + std::to_string(::getpid());
    ASSERT_FALSE(pty.LinkIn(dir.Path(), name).empty());
    fs::permissions(dir.Path(), fs::perms::all);  // anyone could have put the link there
    const sim::TempDir systemDir{"orvel-dev"};
    QtSerialPort port;
    port.SetUserPortDir(dir.Path());
    // One port of the system's, so that the list is there to look at on any machine.
    port.SetSystemPortDir(systemDir.Path());
    port.SetSystemPortSource([] { return std::vector<SystemPort>{{"ttyS0", {"/dev/ttyS0", "", "", "", {}, {}}}}; });
    const auto names = port.EnumPorts();
    ASSERT_TRUE(names);
    EXPECT_EQ(std::find(names->begin(), names->end(), name), names->end());
    port.SetPortName(name);
    EXPECT_FALSE(port.Open());
    EXPECT_EQ(port.LastOpenError(), OpenError::Gone);
}

TEST_F(SerialPty, PtyLinkNamesFindsOnlyTtyLinksToLivePseudoTerminals) {
    const fs::path d = dir.Path();
    fs::create_symlink(pty.SlavePath(), d / "ttyGOOD");
    fs::create_symlink(d / "ttyGOOD", d / "ttyCHAIN");
    fs::create_symlink("/dev/null", d / "ttyNULL");
    fs::create_symlink("/dev/pts/999999", d / "ttyDANGLING");
    fs::create_symlink("/dev/pts/ptmx", d / "ttyPTMX");
    fs::create_symlink(pty.SlavePath(), d / "unitlink");
    std::ofstream(d / "ttyPLAIN").put('x');
    std::vector<std::string> names = PtyLinkNames(d);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"ttyCHAIN", "ttyGOOD"}));
    EXPECT_TRUE(PtyLinkNames(d / "absent").empty());
}

// ------------------------------------------------------------------ names, list and open

// What a bare name means, for each kind of entry the two folders may hold under it.
TEST_F(SerialPty, ABareNameMeansTheSystemFoldersDeviceElseTheUsersLinkToAPty) {
    const sim::TempDir systemDir{"orvel-dev"};
    const fs::path sys = systemDir.Path(), user = dir.Path();
    PtyPair other;
    ASSERT_TRUE(other.Ok()) << other.Error();
    fs::create_symlink(pty.SlavePath(), sys / "ttyDEVICE");
    fs::create_symlink("/dev/pts/999999", sys / "ttySTALE");
    fs::create_symlink(sys / "ttySTALE", sys / "ttyCHAIN");
    std::ofstream(sys / "ttyPLAIN").put('x');
    fs::create_directory(sys / "ttyFOLDER");
    fs::create_symlink("/dev/pts/999999", sys / "ttyNOWHERE");
    for (const char* name : {"ttyDEVICE", "ttySTALE", "ttyCHAIN", "ttyPLAIN", "ttyFOLDER", "ttyUSER"})
        fs::create_symlink(other.SlavePath(), user / name);
    fs::create_symlink(sys / "ttyPLAIN", user / "ttyNOTPTY");
    fs::create_symlink("/dev/pts/999999", user / "ttyNOWHERE");

    const PortFolders both{sys, user}, systemOnly{sys, std::nullopt};
    struct Case {
        std::string name;
        const PortFolders* folders;
        fs::path expected;
    } cases[] = {
        {"ttyDEVICE", &both, sys / "ttyDEVICE"},  // the system's device wins
        {"ttySTALE", &both, user / "ttySTALE"},   // a stale link does not
        {"ttyCHAIN", &both, user / "ttyCHAIN"},   // nor one through another link
        {"ttyPLAIN", &both, user / "ttyPLAIN"},   // nor anything else that is no device
        {"ttyFOLDER", &both, user / "ttyFOLDER"},
        {"ttyUSER", &both, user / "ttyUSER"},     // nothing of the name in the system folder
        {"ttyNOTPTY", &both, sys / "ttyNOTPTY"},  // the user's folder lends only links to ptys
        {"ttyNOWHERE", &both, sys / "ttyNOWHERE"},
        {"ttyABSENT", &both, sys / "ttyABSENT"},  // in neither: opening it says it is gone
        {"ttySTALE", &systemOnly, sys / "ttySTALE"},
        {(user / "ttyDEVICE").string(), &both, user / "ttyDEVICE"},  // a path is a path
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + (c.folders->user ? "" : " (no user folder)"));
        EXPECT_EQ(ResolvePortName(c.name, *c.folders), c.expected);
    }
}

// A simulator run as root and killed leaves a dangling /dev/ttyORVEL0: the user's own
// simulator link of that name is still what the list shows and what connecting opens.
TEST_F(SerialPty, AStaleLinkInDevDoesNotHideTheUsersLinkOfTheSameName) {
    const sim::TempDir systemDir{"orvel-dev"};
    fs::create_symlink("/dev/pts/999999", systemDir.Path() / "ttyORVEL0");
    const std::string link = pty.LinkIn(dir.Path(), "ttyORVEL0");
    ASSERT_FALSE(link.empty());
    QtSerialPort port;
    port.SetSystemPortDir(systemDir.Path());
    port.SetSystemPortSource([] { return std::vector<SystemPort>{}; });
    port.SetUserPortDir(dir.Path());
    port.SetCustomBaudRate(kLinkRate);
    FakePlatform fake;
    TForm1 form(Platform{port, fake.boxes, fake.clock, fake.web, fake.shell, fake.exePath});

    form.ComboBox1DropDown();
    ASSERT_EQ(ListedNames(form), std::vector<std::string>{"ttyORVEL0"});
    EXPECT_EQ(port.PortDetails("ttyORVEL0").location, link + " -> " + pty.SlavePath());
    form.ButtonVCP->click();
    ASSERT_TRUE(port.Connected()) << LogLinesOf(form).back();
    EXPECT_EQ(LogLinesOf(form), std::vector<std::string>{"Conexão aberta..."});
    ASSERT_TRUE(pty.Write(kNack));
    EXPECT_TRUE(WaitUntil([&] { return form.ErrorCounters.Nacks == 1; }, 3000ms));
}

// No serial port at all is the enumeration's failure, not an empty list: the drop-down
// keeps what it shows. A port from any source replaces the list, and item 0 is selected.
// The system's ports and /dev are the test's own, so this holds on any machine.
TEST_F(SerialPty, EnumerationNeverEmptiesTheListShown) {
    const sim::TempDir systemDir{"orvel-dev"};
    const fs::path sys = systemDir.Path(), user = dir.Path();
    PtyPair other;
    ASSERT_TRUE(other.Ok()) << other.Error();
    std::vector<SystemPort> systemPorts;
    QtSerialPort port;
    port.SetSystemPortDir(sys);
    port.SetSystemPortSource([&] { return systemPorts; });
    port.SetUserPortDir(user);
    FakePlatform fake;
    TForm1 form(Platform{port, fake.boxes, fake.clock, fake.web, fake.shell, fake.exePath});
    const auto dropDownOverTwoShown = [&] {
        form.ComboBox1->clear();
        form.ComboBox1->addItems({"ttyWAS0", "ttyWAS1"});
        form.ComboBox1->SetItemIndex(1);
        form.ComboBox1DropDown();
        return std::pair(ListedNames(form), form.ComboBox1->ItemIndex());
    };

    EXPECT_EQ(port.EnumPorts(), std::nullopt);
    EXPECT_EQ(dropDownOverTwoShown(), std::pair(std::vector<std::string>{"ttyWAS0", "ttyWAS1"}, 1));

    // One port from each source in turn, then all of them.
    fs::create_symlink(other.SlavePath(), sys / "ttyACM0");  // the device of a system port
    const SystemPort acm{"ttyACM0", {(sys / "ttyACM0").string(), "Orvel", "Maker", "0042", 0x1234, 0x5678}};
    struct Step {
        std::function<void()> add;
        std::vector<std::string> listed;
    } steps[] = {
        {[&] { systemPorts = {acm}; }, {"ttyACM0"}},
        {[&] {
             systemPorts.clear();
             fs::remove(sys / "ttyACM0");
             ASSERT_FALSE(pty.LinkIn(sys, "ttyORVEL1").empty());
         },
         {"ttyORVEL1"}},
        {[&] {
             pty.RemoveLink();
             ASSERT_FALSE(pty.LinkIn(user, "ttyORVEL0").empty());
         },
         {"ttyORVEL0"}},
        {[&] {
             fs::create_symlink(other.SlavePath(), sys / "ttyACM0");
             systemPorts = {acm};
             fs::create_symlink(other.SlavePath(), sys / "ttyUSB1");
         },
         {"ttyACM0", "ttyORVEL0", "ttyUSB1"}},
    };
    for (const Step& step : steps) {
        step.add();
        SCOPED_TRACE(step.listed.front());
        EXPECT_EQ(port.EnumPorts(), step.listed);
        EXPECT_EQ(dropDownOverTwoShown(), std::pair(step.listed, 0));
    }
    // What the system tells of its port is kept, as that is what the name opens.
    const PortInfo details = port.PortDetails("ttyACM0");
    EXPECT_EQ(details.location, acm.details.location);
    EXPECT_EQ(details.description, "Orvel");
    EXPECT_EQ(details.productId, std::optional<uint16_t>(0x5678));
}

// A name the system reports but whose device is not in the system folder opens the user's
// link of that name, so the list describes that link, not the system's port.
TEST_F(SerialPty, TheListDescribesWhatANameOpens) {
    const sim::TempDir systemDir{"orvel-dev"};
    const std::string link = pty.LinkIn(dir.Path(), "ttyS1");
    ASSERT_FALSE(link.empty());
    QtSerialPort port;
    port.SetSystemPortDir(systemDir.Path());
    port.SetSystemPortSource([&] {
        return std::vector<SystemPort>{{"ttyS1", {(systemDir.Path() / "ttyS1").string(), "16550A", "", "", {}, {}}}};
    });
    port.SetUserPortDir(dir.Path());
    EXPECT_EQ(port.EnumPorts(), std::vector<std::string>{"ttyS1"});
    EXPECT_EQ(port.PortDetails("ttyS1").location, link + " -> " + pty.SlavePath());
    EXPECT_EQ(port.PortDetails("ttyS1").description, "");
    port.SetPortName("ttyS1");
    ASSERT_TRUE(port.Open());
    const Bytes jump = BuildFrame(kCmdJump, {});
    EXPECT_EQ(port.Write(jump), 8);
    EXPECT_EQ(pty.Read(jump.size(), 1000ms), jump);
}

TEST_F(SerialPty, EnumerationListsADevTtyLinkToAPtyAndOpensItByName) {
    const std::string name = "ttyORVELTEST" + std::to_string(::getpid());
    if (::access("/dev", W_OK) != 0) GTEST_SKIP() << "needs write access to /dev";
    ASSERT_FALSE(pty.LinkIn("/dev", name).empty());

    QtSerialPort port;
    FakePlatform fake;
    TForm1 form(Platform{port, fake.boxes, fake.clock, fake.web, fake.shell, fake.exePath});
    form.ComboBox1DropDown();
    const int index = form.ComboBox1->findText(QString::fromStdString(name));
    ASSERT_GE(index, 0) << "not listed";
    std::vector<std::string> listed;
    for (int i = 0; i < form.ComboBox1->count(); ++i) listed.push_back(form.ComboBox1->itemText(i).toStdString());
    EXPECT_EQ(listed, SortPortNames(listed));

    form.ComboBox1->SetItemIndex(index);
    form.ButtonVCP->click();
    ASSERT_TRUE(port.Connected());
    ASSERT_TRUE(pty.Write(kNack));
    EXPECT_TRUE(WaitUntil([&] { return form.ErrorCounters.Nacks == 1; }, 3000ms));
}

}  // namespace
}  // namespace orvel::testing
