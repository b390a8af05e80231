// The real program driven from the keyboard and mouse with the virtual controllers of the
// device bus attached, and what reached those controllers read back from the bus.
#pragma once

#include "tests/device/bus/device_link.h"
#include "tests/e2e/program_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// The names the platform gives the bus's default children: the pad's is Wine's own for
// its vendor and product, whatever the device says.
extern const wchar_t kJoystickName[];
extern const wchar_t kPadName[];

class DeviceTest : public ProgramTest {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    // The bus with its two default children and nothing else, both seen by DirectInput
    // and the pad by XInput; what reached them before is left behind.
    void SetUp() override;
    void TearDown() override;

    // Plugs a child and waits until the bus has started it.
    testing::AssertionResult Plug(UINT32 slot, const VbusChildConfig& config);
    // Unplugs a child and waits until Plug and Play has let it go.
    testing::AssertionResult Unplug(UINT32 slot);
    // Waits until DirectInput lists this many game controllers.
    testing::AssertionResult WaitForControllers(size_t count);
    // Waits until XInput's users 0 to count - 1 are connected.
    testing::AssertionResult WaitForXInputUsers(DWORD count);

    // Everything that reached the bus's children since the test began, or since a mark: the
    // number the bus gives its next record. A read that fails fails the test: records that
    // cannot be read are no proof that nothing arrived.
    std::vector<VbusRecord> Records() const;
    std::vector<VbusRecord> RecordsSince(UINT32 mark) const;
    UINT32 Mark() const;
    // Waits until the records satisfy the condition.
    testing::AssertionResult WaitForRecords(const std::string& what,
                                            const std::function<bool(const std::vector<VbusRecord>&)>& holds);
    // Waits until the program has handled all the input sent to it so far, and with it sent
    // every report that input causes: a check that something did not arrive reads after it.
    testing::AssertionResult Settle();
    // Chooses as ProgramTest does, and then settles: the list shows the choice before the
    // panel has handled it, and the silence of the entry chosen before, or of one that the
    // keys passed over, can still be on its way to the controllers.
    void Choose(const std::wstring& prefix);

    static HANDLE bus_;
    UINT32 firstRecord_ = 0;

private:
    std::vector<VbusRecord> ReadOrFail(UINT32 first, UINT32* next) const;
    // What reached the controllers in this test, or why it cannot be told, for a failure's record.
    std::string DescribeTest() const;

    mutable bool readFailed_ = false;
};

// The records of one child.
std::vector<VbusRecord> OfSlot(const std::vector<VbusRecord>& records, UINT32 slot);
// Whether a record sets the motors or the force of a child of the kind, and if it does,
// whether it runs them.
bool SetsMotors(const VbusRecord& record, UINT32 kind, bool* running);
// The pad's last rumble, or nothing when it has received none.
bool LastRumble(const std::vector<VbusRecord>& records, PadRumble* rumble);
// Whether a rumble carries these speeds as the program sends them, or as it renews them while
// it holds them: every speed that is not zero with its lowest bit flipped. A renewal can come
// whenever the speeds have stood for a quarter of a second.
bool RumbleIs(const PadRumble& rumble, UINT16 left, UINT16 right);
// One effect of the joystick as its reports left it. Set Constant Force, Set Effect and
// Effect Operation each name the effect they concern, and each carries only its own part:
// DirectInput sends a part only when it changed, and starts the effect after any part.
struct JoystickEffect {
    INT16 magnitude = 0;
    std::vector<UINT16> directions; // in hundredths of a degree, as Set Effect carries them
    bool started = false;           // started after both were last set, and not stopped since
};
// The effect of the last constant force that a joystick received: its magnitude, the
// directions last set for the same effect of the same child, and whether that effect was
// started after both. False when no constant force arrived.
bool LastForce(const std::vector<VbusRecord>& records, JoystickEffect* effect);
// The joystick's last Set Effect report; false when it has received none.
bool LastEffect(const std::vector<VbusRecord>& records, VbusRecord* effect);
std::string Describe(const std::vector<VbusRecord>& records);
