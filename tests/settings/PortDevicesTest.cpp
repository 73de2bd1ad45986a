#include "serial/PortDevices.h"

#include "support/Pty.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A device folder and a tty class folder as the kernel lays them out, with plain
// files standing in for the device nodes.
class PortDevicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/quorvel-devices-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        where = {root + "/dev", root + "/sys/class/tty"};
        fs::create_directories(where.dev + "/serial/by-id");
        fs::create_directories(where.sysTty);
    }
    void TearDown() override { fs::remove_all(root); }

    void Node(const std::string& name) { std::ofstream(where.dev + "/" + name) << ""; }
    // A UART as the kernel reports it: type 0 when nothing answered at its address.
    void Uart(const std::string& name, const char* type) {
        Node(name);
        fs::create_directories(where.sysTty + "/" + name + "/device");
        if (type) std::ofstream(where.sysTty + "/" + name + "/type") << type << "\n";
    }
    void ById(const std::string& name, const std::string& target) {
        fs::create_symlink(target, where.dev + "/serial/by-id/" + name);
    }

    std::string root;
    DeviceFolders where;
};

constexpr const char* Ftdi = "usb-FTDI_FT232R_USB_UART_A600XYZ-if00-port0";

TEST_F(PortDevicesTest, ByIdNamesComeFirstThenTheTtysThatHaveHardware) {
    for (const char* name : {"ttyUSB0", "ttyUSB10", "ttyUSB2", "ttyACM0", "tty0", "tty12", "console", "ttySAC0"})
        Node(name);
    Uart("ttyS0", "4");
    Uart("ttyS1", "0");   // a legacy port with no UART behind it
    Uart("ttyS2", nullptr);  // a driver that reports no type
    Node("ttyS3");        // no entry in the tty class at all
    ById(Ftdi, "../../ttyUSB0");

    const std::string dev = fs::canonical(where.dev).string();
    std::vector<std::string> paths, descriptions;
    for (const SerialDevice& device : ListSerialDevices(where)) {
        paths.push_back(device.path);
        descriptions.push_back(device.description);
    }
    const std::string& d = where.dev;
    EXPECT_EQ(paths, (std::vector<std::string>{d + "/serial/by-id/" + Ftdi, d + "/ttyUSB0", d + "/ttyUSB2",
                                               d + "/ttyUSB10", d + "/ttyACM0", d + "/ttyS0", d + "/ttyS2"}));
    // The by-id name says where it leads; the tty it leads to carries the readable name.
    EXPECT_EQ(descriptions, (std::vector<std::string>{dev + "/ttyUSB0", Ftdi, "", "", "", "", ""}));
}

TEST_F(PortDevicesTest, NothingThereListsNothing) {
    EXPECT_TRUE(ListSerialDevices(where).empty());
    EXPECT_TRUE(ListSerialDevices({root + "/none", root + "/none"}).empty());
}

TEST_F(PortDevicesTest, ABrokenByIdLinkIsLeftOut) {
    ById(Ftdi, "../../ttyUSB7");
    EXPECT_TRUE(ListSerialDevices(where).empty());
}

TEST_F(PortDevicesTest, WhatTheDialogSaysOfAPath) {
    Node("ttyUSB0");
    Node("ttyACM0");
    ById(Ftdi, "../../ttyUSB0");
    const std::string dev = fs::canonical(where.dev).string();
    const struct {
        std::string path;
        std::string said;
    } cases[] = {
        {where.dev + "/serial/by-id/" + Ftdi, "Present: " + dev + "/ttyUSB0"},
        {where.dev + "/ttyUSB0", std::string("Present: ") + Ftdi},
        {where.dev + "/ttyACM0", "Present"},
        {where.dev + "/ttyUSB1", "Not present"},
        {root + "/typed/by/hand", "Not present"},
        {"", "Not present"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(DescribeDevice(c.path, where), c.said);
        EXPECT_EQ(DevicePresent(c.path), c.said != "Not present");
    }
}

TEST(PortNames, StandForDevicesHere) {
    EXPECT_TRUE(PortNamesHaveDevices());
    EXPECT_STREQ(SystemErrorHeading, " System error:");
}

}  // namespace

// What the "Can't open" boxes add after their first line.
TEST(OpenFailureReasonTest, SaysWhatTheFailureMeansAndWhatHelps) {
    EXPECT_EQ(OpenFailureReason("/dev/ttyUSB0", ENOENT), "/dev/ttyUSB0 is not there: is the adapter plugged in?");
    EXPECT_EQ(OpenFailureReason("/dev/ttyUSB0", EACCES),
              "/dev/ttyUSB0 may not be opened by you: add your user to the dialout group "
              "(sudo usermod -aG dialout $USER) and log in again.");
    EXPECT_EQ(OpenFailureReason("/dev/ttyUSB0", EIO), std::string("/dev/ttyUSB0: ") + std::strerror(EIO));
}

// A port held by another program names that program, as /proc shows it.
TEST(OpenFailureReasonTest, NamesTheProgramThatHoldsThePort) {
    Pty pty;
    const pid_t child = fork();
    if (child == 0) {
        // Without the master it inherited: its holder is the line's far end, no other program.
        close(pty.Master());
        const int fd = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY);
        prctl(PR_SET_NAME, "holder-test");
        pause();
        _exit(fd < 0);
    }
    ASSERT_GT(child, 0);
    std::string reason;
    for (int i = 0; i < 200 && reason.find("holder-test") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        reason = OpenFailureReason(pty.SlavePath(), EBUSY);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(reason, pty.SlavePath() + " is held by another program: holder-test (process " +
                          std::to_string(child) + ").");
}
