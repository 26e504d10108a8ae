// What tells one plugging of a port from the next: the node behind the name, not the name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/port_identity.h"
#include "sim/child_process.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(PortIdentity, theSameNodeIsTheSamePluggingAndANewNodeOfTheSameNameIsAnother) {
    sim::TempDir dir("orvel-port-identity");
    const std::string port = dir.File("ttyACM0");
    std::ofstream(port).put('1');
    const std::string first = PortIdentity(port);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(PortIdentity(port), first) << "looking again changes nothing";
    std::ofstream(port, std::ios::app).put('2');  // used, not replaced
    EXPECT_EQ(PortIdentity(port), first);

    // Unplugged and another plugged between two looks: the same name, another node.
    fs::remove(port);
    std::ofstream(dir.File("spacer")).put('x');  // the freed entry is not simply handed back
    std::ofstream(port).put('1');
    EXPECT_NE(PortIdentity(port), first);
    EXPECT_EQ(PortIdentity(dir.File("absent")), "");
}

TEST(PortIdentity, aLinkMadeAgainToTheSameNodeIsAnotherPlugging) {
    sim::TempDir dir("orvel-port-identity");
    const std::string node = dir.File("pts-3");
    std::ofstream(node).put('1');
    const std::string link = dir.File("ttyORVEL0");
    fs::create_symlink(node, link);
    const std::string first = PortIdentity(link);
    EXPECT_EQ(PortIdentity(link), first);
    EXPECT_NE(first, PortIdentity(node)) << "the link's own entry counts";
    std::this_thread::sleep_for(10ms);
    fs::remove(link);
    fs::create_symlink(node, link);
    EXPECT_NE(PortIdentity(link), first);
}

TEST(PortIdentity, aUsbDeviceAddsItsBusAddressAndSerialNumberFromTheDeviceTree) {
    // /dev/null stands in for the device; a folder stands in for /sys.
    struct stat null {};
    ASSERT_EQ(::stat("/dev/null", &null), 0);
    sim::TempDir sys("orvel-port-identity-sys");
    const fs::path usb = sys.Path() / "devices/pci0000:00/usb1/1-2";
    const fs::path tty = usb / "1-2:1.0/tty/ttyACM0";
    fs::create_directories(tty);
    fs::create_directories(sys.Path() / "dev/char");
    std::ofstream(usb / "busnum") << "1\n";
    std::ofstream(usb / "devnum") << "7\n";
    std::ofstream(usb / "serial") << "ORV-000123\n";
    const std::string entry = std::to_string(major(null.st_rdev)) + ":" + std::to_string(minor(null.st_rdev));
    fs::create_symlink("../../devices/pci0000:00/usb1/1-2/1-2:1.0/tty/ttyACM0", sys.Path() / "dev/char" / entry);

    const std::string identity = PortIdentity("/dev/null", sys.Path());
    EXPECT_NE(identity.find(" usb=1.7 serial=ORV-000123"), std::string::npos) << identity;
    // The next plugging of the same device gets another address.
    std::ofstream(usb / "devnum") << "8\n";
    EXPECT_NE(PortIdentity("/dev/null", sys.Path()), identity);
    // A device of no USB bus (the computer's own port) has no such part.
    fs::remove(usb / "busnum");
    EXPECT_EQ(PortIdentity("/dev/null", sys.Path()).find(" usb="), std::string::npos);
}

}  // namespace
}  // namespace orvel
