// The built program under Wine on a real Linux kernel, with controllers that the kernel's own
// drivers serve, each checked by what reached it: the devices in tests/linux/devices record
// what their motors do, and this program, run inside the virtual machine, reads those records
// through Wine's drive Z:.
#include "app/res/resource.h"
#include "tests/e2e/failure_record.h"
#include "tests/e2e/program_fixture.h"
#include "tests/support/utf8.h"
#include "tests/support/wine_version.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Wine's DirectInput turns a zero magnitude into the weakest force of the other sign, which
// a device records as 2 of 65535: a motor runs when it gets more than the weakest step of an
// 8-bit motor.
constexpr unsigned kRunning = 256;
// What a user notices: the motor starting, or stopping, within a second.
constexpr DWORD kNoticeMs = 1000;
// Longer than any cut-off that would stop a held motor: Wine's is one second.
constexpr DWORD kHoldMs = 8000;
// Past the cut-off, in every case.
constexpr DWORD kShortHoldMs = 1200;
// After the program has ended: Wine's rumbles end after a second, and a force that the program
// left would show within that.
constexpr DWORD kAfterEndMs = 1500;
constexpr DWORD kPollMs = 40;

std::string Environment(const char* name)
{
    char value[1024] = {};
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof(value));
    return length > 0 && length < sizeof(value) ? std::string(value, length) : std::string();
}

std::string RecordPath(const std::string& device, const char* extension)
{
    return Environment("QUENDAL_RECORDS") + "\\" + device + extension;
}

// What a device's motors do now, as its record file says: "<strong> <weak> <changes> <ms>".
struct Motors {
    unsigned strong = 0;
    unsigned weak = 0;
    unsigned changes = 0;
    bool Running() const { return strong >= kRunning || weak >= kRunning; }
};

bool ReadMotors(const std::string& device, Motors* motors)
{
    std::ifstream file(RecordPath(device, ".state"));
    double ms = 0;
    return static_cast<bool>(file >> motors->strong >> motors->weak >> motors->changes >> ms);
}

std::vector<std::string> LogLines(const std::string& device)
{
    std::ifstream file(RecordPath(device, ".log"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

// The motor changes that a device recorded, in order: "<ms> motors <strong> <weak>".
std::vector<Motors> MotorChanges(const std::string& device)
{
    std::vector<Motors> changes;
    for (const std::string& line : LogLines(device)) {
        std::istringstream words(line);
        std::string ms, what;
        Motors motors;
        if (words >> ms >> what && what == "motors" && words >> motors.strong >> motors.weak)
            changes.push_back(motors);
    }
    return changes;
}

std::string LastRecords(const std::string& device, size_t count)
{
    const std::vector<std::string> lines = LogLines(device);
    std::string text;
    for (size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i)
        text += "\n    " + lines[i];
    return text.empty() ? "\n    (no records)" : text;
}

std::vector<std::string> PluggedDevices()
{
    std::istringstream words(Environment("QUENDAL_DEVICES"));
    std::vector<std::string> devices;
    for (std::string device; words >> device;)
        devices.push_back(device);
    return devices;
}

// Why nothing that the program does can reach the device in this run, or nothing where it
// can. Both come from Wine 10, and the case checks that the device stays silent instead, so
// that a Wine that mends them fails it and the expectation is brought up to date:
// - winebus takes a PlayStation pad only through its hidraw node (dlls/winebus.sys/main.c,
//   is_hidraw_enabled) and drops the pad's evdev and SDL devices: a user who may not open
//   that node gets no entry for the pad;
// - through its SDL backend, a uinput device lists its effects and the program's calls reach
//   SDL (winebus's trace shows each effect's update and start), yet nothing is uploaded to the
//   device.
std::string WhyWineHidesIt(const std::string& device)
{
    if (WineMajorVersion() < 10)
        return {};
    if (device == "dualsense" && Environment("QUENDAL_USER") != "root")
        return "Wine 10 takes a PlayStation pad only through its hidraw node, which this user may not open";
    if ((device == "ffjoystick" || device == "rumblepad") && Environment("QUENDAL_SDL") == "1")
        return "Wine 10's SDL backend uploads no effect to a uinput device";
    return {};
}

// How the controller stops being driven.
enum class WayOut {
    ChoosingAnother,
    Rescan,
    Escape,
    ExitButton,
    SessionEnd,
};

const char* Name(WayOut way)
{
    switch (way) {
    case WayOut::ChoosingAnother:
        return "ChoosingAnother";
    case WayOut::Rescan:
        return "Rescan";
    case WayOut::Escape:
        return "Escape";
    case WayOut::ExitButton:
        return "ExitButton";
    case WayOut::SessionEnd:
        return "SessionEnd";
    }
    return "?";
}

struct StackCase {
    const char* device;
    WayOut way;
    DWORD holdMs;
};

void PrintTo(const StackCase& stackCase, std::ostream* out)
{
    *out << stackCase.device << " held " << stackCase.holdMs << " ms, then " << Name(stackCase.way);
}

class LinuxStackTest : public ProgramTest, public testing::WithParamInterface<StackCase> {
protected:
    static void SetUpTestSuite() { ProgramTest::SetUpTestSuite(); }

    void SetUp() override
    {
        ProgramTest::SetUp();
        device_ = GetParam().device;
        SetMoreFailureState([this] {
            std::vector<std::string> lines;
            for (const std::string& device : PluggedDevices())
                lines.push_back(device + ":" + LastRecords(device, 12));
            return lines;
        });
    }

    // The entry that makes the device run, found by driving each entry in turn: the names
    // differ between Wine's backends, and only the motors tell which controller an entry
    // reaches. Each entry must reach at most one of the devices. The devices stay plugged
    // while the test program runs, so an entry once found is kept for its later cases.
    std::wstring FindEntry()
    {
        static std::map<std::string, std::wstring> found;
        const std::vector<std::wstring> texts = ListTexts();
        const auto known = found.find(device_);
        if (known != found.end() && std::find(texts.begin(), texts.end(), known->second) != texts.end())
            return known->second;
        for (const std::wstring& text : texts) {
            Choose(text);
            MoveSlider(IDC_LEFT_SLIDER, 100);
            std::vector<std::string> running;
            WaitFor(
                "a device to run", [&] {
                    running.clear();
                    for (const std::string& device : PluggedDevices()) {
                        Motors now;
                        if (ReadMotors(device, &now) && now.Running())
                            running.push_back(device);
                    }
                    return !running.empty();
                },
                kNoticeMs, kPollMs);
            MoveSlider(IDC_LEFT_SLIDER, 0);
            if (running.size() > 1)
                ADD_FAILURE() << "entry \"" << Utf8(text) << "\" made " << running.size() << " devices run";
            if (running.size() == 1 && running[0] == device_) {
                EXPECT_TRUE(WaitStopped("after its slider went back to 0"));
                found[device_] = text;
                return text;
            }
        }
        return {};
    }

    std::string DescribeList() const
    {
        std::string entries;
        for (const std::wstring& text : ListTexts())
            entries += "\n    " + Utf8(text);
        return entries;
    }

    void Drive(const std::wstring& entry)
    {
        Choose(entry);
        const ULONGLONG moved = GetTickCount64();
        MoveSlider(IDC_LEFT_SLIDER, 100);
        Motors motors;
        const bool runs = WaitFor(
            "the motors to run", [&] { return ReadMotors(device_, &motors) && motors.Running(); },
            kNoticeMs, kPollMs);
        ASSERT_TRUE(runs) << device_ << " did not run within " << kNoticeMs << " ms of its left slider at 100"
                          << " (entry \"" << Utf8(entry) << "\"); its last records:" << LastRecords(device_, 12);
        heldFrom_ = moved;
    }

    void Hold(DWORD holdMs)
    {
        const ULONGLONG start = GetTickCount64();
        Motors motors;
        while (GetTickCount64() - start < holdMs) {
            ASSERT_TRUE(ReadMotors(device_, &motors)) << "cannot read " << RecordPath(device_, ".state");
            ASSERT_TRUE(motors.Running())
                << device_ << " stopped " << GetTickCount64() - heldFrom_ << " ms after its left slider went to 100,"
                << " with the slider still there: motors " << motors.strong << " " << motors.weak
                << "; its last records:" << LastRecords(device_, 12);
            Sleep(kPollMs);
        }
    }

    testing::AssertionResult WaitStopped(const std::string& when)
    {
        Motors motors;
        if (WaitFor(
                "the motors to stop", [&] { return ReadMotors(device_, &motors) && !motors.Running(); },
                kNoticeMs, kPollMs))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << device_ << " still ran " << kNoticeMs << " ms " << when
                                           << ": motors " << motors.strong << " " << motors.weak
                                           << "; its last records:" << LastRecords(device_, 12);
    }

    // Nothing but zero reached the device after the program ended, however long that was.
    void ExpectOnlyZeroAfterEnd(size_t changesAtEnd)
    {
        Sleep(kAfterEndMs);
        const std::vector<Motors> changes = MotorChanges(device_);
        for (size_t i = changesAtEnd; i < changes.size(); ++i)
            EXPECT_FALSE(changes[i].Running())
                << device_ << " ran again after the program had ended: motors " << changes[i].strong << " "
                << changes[i].weak << "; its last records:" << LastRecords(device_, 12);
        Motors motors;
        ASSERT_TRUE(ReadMotors(device_, &motors));
        EXPECT_FALSE(motors.Running()) << device_ << " runs " << kAfterEndMs << " ms after the program ended";
    }

    void TakeWayOut(WayOut way, const std::wstring& entry);

    std::string device_;
    ULONGLONG heldFrom_ = 0;
};

void LinuxStackTest::TakeWayOut(WayOut way, const std::wstring& entry)
{
    const std::string when = std::string("after the way out ") + Name(way);
    switch (way) {
    case WayOut::ChoosingAnother: {
        std::wstring other;
        for (const std::wstring& text : ListTexts())
            if (text != entry && other.empty())
                other = text;
        ASSERT_FALSE(other.empty()) << "the list has no other entry to choose";
        Choose(other);
        EXPECT_TRUE(WaitStopped(when));
        // Another entry's controller runs no longer than it is chosen: this one stays still.
        Sleep(kShortHoldMs);
        EXPECT_TRUE(WaitStopped(when + ", while another entry stays chosen"));
        ASSERT_NO_FATAL_FAILURE(CloseWithEscape());
        return;
    }
    case WayOut::Rescan:
        PressButton(IDC_RESET);
        EXPECT_TRUE(WaitStopped(when));
        ASSERT_TRUE(WaitForScan());
        ASSERT_NO_FATAL_FAILURE(CloseWithEscape());
        return;
    case WayOut::Escape:
        PressKey(VK_ESCAPE);
        break;
    case WayOut::ExitButton:
        PressButton(IDC_EXIT);
        break;
    case WayOut::SessionEnd:
        ASSERT_TRUE(EndSession(kReactionTimeoutMs));
        break;
    }
    EXPECT_TRUE(WaitStopped(when));
    ASSERT_NO_FATAL_FAILURE(ExpectEndsWithCodeZero());
}

TEST_P(LinuxStackTest, RunsThenStops)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    const std::wstring entry = FindEntry();
    const std::string unseen = WhyWineHidesIt(device_);
    if (!unseen.empty()) {
        EXPECT_TRUE(entry.empty()) << device_ << " is driven by entry \"" << Utf8(entry) << "\", though " << unseen
                                   << ": the expectation is out of date";
        ASSERT_NO_FATAL_FAILURE(CloseWithEscape());
        ExpectOnlyZeroAfterEnd(0);
        return;
    }
    ASSERT_FALSE(entry.empty()) << "no entry of the list made " << device_ << " run within " << kNoticeMs
                                << " ms of its left slider at 100; the entries:" << DescribeList() << "\n  "
                                << device_ << "'s last records:" << LastRecords(device_, 12);
    ASSERT_NO_FATAL_FAILURE(Drive(entry));
    ASSERT_NO_FATAL_FAILURE(Hold(GetParam().holdMs));
    ASSERT_NO_FATAL_FAILURE(TakeWayOut(GetParam().way, entry));
    // Every way out here ends with the program: what reaches the device now comes from nothing.
    ExpectOnlyZeroAfterEnd(MotorChanges(device_).size());
}

// Each device is held long past Wine's cut-off once, and reached by every way out.
std::vector<StackCase> Cases()
{
    std::vector<StackCase> cases;
    for (const char* device : {"dualsense", "xbox360", "ffjoystick", "rumblepad"}) {
        cases.push_back({device, WayOut::ChoosingAnother, kHoldMs});
        for (WayOut way : {WayOut::Rescan, WayOut::Escape, WayOut::ExitButton, WayOut::SessionEnd})
            cases.push_back({device, way, kShortHoldMs});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Devices, LinuxStackTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<StackCase>& info) {
                             return std::string(info.param.device) + "_" + Name(info.param.way);
                         });

} // namespace
