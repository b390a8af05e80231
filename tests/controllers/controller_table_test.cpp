// The controller table's operations and the invariants they keep.
#include "controllers/controller_table.h"

#include "platform/directinput.h"
#include "platform/hid.h"
#include "tests/fakes/fake_platform.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The program-wide table as it stands when the test program starts, before any test or
// fixture has touched it: the state the program's panel meets at its first initialisation.
ControllerTable startTable;

// googletest calls an environment's SetUp before the first test and therefore before any fixture
// assigns a new table. That is the only moment at which the table can still be seen as the program
// starts with it.
class StartTableSnapshot : public testing::Environment {
public:
    void SetUp() override
    {
        // Taken once: with --gtest_repeat the later rounds follow tests that changed it.
        if (!taken_)
            startTable = controllerTable;
        taken_ = true;
    }

private:
    // Kept in the environment object, so it lasts as long as googletest goes on using that object.
    bool taken_ = false;
};

// The initialiser registers the environment before main runs, in time for the tests. googletest
// owns the object and deletes it, so it must not be deleted here. Nothing reads the pointer.
[[maybe_unused]] testing::Environment* const startTableSnapshot =
    testing::AddGlobalTestEnvironment(new StartTableSnapshot);

// The tests call the table's operations directly, without a panel or a scan, and compare the calls
// the fake platform records. Tests that run through rows call TearDown and SetUp themselves
// between them.
class ControllerTableTest : public testing::Test {
protected:
    void SetUp() override
    {
        ResetFakePlatform();
        controllerTable = ControllerTable();
        fakePlatform.devices = {{L"A"}, {L"B"}, {L"C"}};
    }
    void TearDown() override
    {
        controllerTable = ControllerTable();
        ResetFakePlatform();
    }

    // Slots 0 and 2 hold devices A and C, slot 1 none; an effect on A; a DirectInput object.
    void FillTable()
    {
        ControllerTable& table = controllerTable;
        CreateDirectInput(nullptr, &table.directInput);
        table.devices = {CreateFakeDevice(0), nullptr, CreateFakeDevice(2)};
        // Parallel to devices, with 0 for the empty slot: the state that ResizeSlots and the
        // releases work on.
        table.ffAxisCounts = {2, 0, 1};
        DWORD axes[2] = {};
        LONG direction[2] = {};
        DICONSTANTFORCE force = {};
        DIEFFECT effect = {sizeof(DIEFFECT), DIEFF_CARTESIAN | DIEFF_OBJECTOFFSETS, INFINITE, 0, 0, 0, 0, 2, axes, direction, nullptr, sizeof(force), &force, 0};
        table.devices[0]->CreateEffect(GUID_ConstantForce, &effect, &table.constantForce, nullptr);
        // CreateEffect fills in only the effect. The table's note of the device it was made on has
        // to be set beside it.
        table.effectDevice = table.devices[0];
        // The calls that built the table are dropped, so a test sees only those of the operation
        // it runs.
        fakePlatform.calls.clear();
    }
};

TEST_F(ControllerTableTest, StartsEmptyWithNoSelection)
{
    // Reads the snapshot, because SetUp has already assigned a new value to controllerTable.
    const ControllerTable& table = startTable;
    EXPECT_EQ(table.panel, nullptr);
    EXPECT_EQ(table.directInput, nullptr);
    EXPECT_TRUE(table.devices.empty());
    EXPECT_TRUE(table.ffAxisCounts.empty());
    for (int user : table.xinputUsers)
        EXPECT_EQ(user, 0);
    EXPECT_EQ(table.xinputAnswered, 0);
    EXPECT_EQ(table.xinputListed, 0);
    EXPECT_EQ(table.directInputListed, 0);
    // Entry 0 is a valid choice, so no selection has to be -1. The same holds for user 0 and
    // heldUser below.
    EXPECT_EQ(table.selectedEntry, -1);
    EXPECT_EQ(table.constantForce, nullptr);
    EXPECT_EQ(table.effectDevice, nullptr);
    EXPECT_EQ(table.heldUser, -1) << "no XInput user held";
    EXPECT_EQ(table.heldVibration.wLeftMotorSpeed, 0);
    EXPECT_EQ(table.heldVibration.wRightMotorSpeed, 0);
    EXPECT_FALSE(table.scanning);
    EXPECT_FALSE(table.closeDeferred);
    EXPECT_FALSE(table.rescanDeferred);
}

TEST_F(ControllerTableTest, ClearTableEmptiesSlotsAndCountersOnly)
{
    FillTable();
    ControllerTable& table = controllerTable;
    // Not a real window, only a value to recognise again: ClearTable must neither change the panel
    // nor use it.
    table.panel = reinterpret_cast<HWND>(0x1234);
    table.xinputUsers[0] = 2;
    table.xinputUsers[1] = 3;
    table.xinputListed = 2;
    table.directInputListed = 2;
    table.selectedEntry = 1;
    IDirectInput8W* const directInput = table.directInput;
    IDirectInputEffect* const effect = table.constantForce;
    // Clearing keeps the vectors' storage, so refilling as many slots needs no new allocation.
    const size_t reserved = table.devices.capacity();

    // The device pointers are dropped, not released. A caller that still owns those objects must
    // release them first or keep its own pointers, or they leak.
    ClearTable();

    EXPECT_TRUE(table.devices.empty());
    EXPECT_TRUE(table.ffAxisCounts.empty());
    EXPECT_EQ(table.devices.capacity(), reserved);
    EXPECT_EQ(table.xinputListed, 0);
    EXPECT_EQ(table.directInputListed, 0);
    EXPECT_EQ(table.panel, reinterpret_cast<HWND>(0x1234));
    EXPECT_EQ(table.directInput, directInput);
    EXPECT_EQ(table.constantForce, effect);
    EXPECT_EQ(table.xinputUsers[0], 2);
    EXPECT_EQ(table.xinputUsers[1], 3);
    EXPECT_EQ(table.selectedEntry, 1);
    EXPECT_TRUE(fakePlatform.calls.empty()) << "clearing releases nothing";
}

// Each slot needs a device entry and an axis count at the same index. Growing from 2 to 3 keeps
// the two markers with their counts of 2 and adds a null device with count 0.
TEST_F(ControllerTableTest, ResizeSlotsKeepsBothArraysParallel)
{
    struct Case {
        const char* name;
        size_t from;
        size_t to;
    };
    const Case cases[] = {
        {"same length changes nothing", 2, 2},
        {"one more appends an empty slot", 2, 3},
        {"from nothing", 0, 1},
        {"shorter drops the tail", 3, 1},
    };
    // Not an object, so a call on it would crash. Slots cut off by a shorter length are therefore
    // dropped without a Release, which is left to the caller.
    IDirectInputDevice8W* const marker = reinterpret_cast<IDirectInputDevice8W*>(0x10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerTable& table = controllerTable;
        table.devices.assign(c.from, marker);
        table.ffAxisCounts.assign(c.from, 2);

        ResizeSlots(c.to);

        ASSERT_EQ(table.devices.size(), c.to);
        ASSERT_EQ(table.ffAxisCounts.size(), c.to);
        for (size_t slot = 0; slot < c.to; ++slot) {
            const bool kept = slot < c.from;
            EXPECT_EQ(table.devices[slot], kept ? marker : nullptr) << "slot " << slot;
            EXPECT_EQ(table.ffAxisCounts[slot], kept ? 2u : 0u) << "slot " << slot;
        }
    }
}

TEST_F(ControllerTableTest, ReleaseTableUnacquiresThenReleasesEverySlotUpToTheLast)
{
    FillTable();

    ReleaseTable();

    // All devices are unacquired before anything is released. The effect goes before the device it
    // was made on, and DirectInput last. The empty slot 1 is skipped and does not end the loop, or
    // C would be missing.
    const std::vector<std::string> expected = {
        "A.Unacquire",
        "C.Unacquire",
        "Effect(A).Release",
        "A.Release",
        "C.Release",
        "DirectInput.Release",
    };
    EXPECT_EQ(fakePlatform.calls, expected);
    EXPECT_EQ(FakeObject::Held(), 0);
}

TEST_F(ControllerTableTest, ReleasingTwiceReleasesNothingTwice)
{
    FillTable();

    ReleaseTable();
    ReleaseTable();

    EXPECT_EQ(FakeObject::OverReleases(), 0);
    // The first release leaves null pointers behind, which is what lets the second one pass over
    // them.
    EXPECT_EQ(controllerTable.directInput, nullptr);
    EXPECT_EQ(controllerTable.constantForce, nullptr);
    EXPECT_EQ(controllerTable.effectDevice, nullptr);
}

TEST_F(ControllerTableTest, ReleaseTableWithNoControllerReleasesOnlyDirectInput)
{
    CreateDirectInput(nullptr, &controllerTable.directInput);
    fakePlatform.calls.clear();

    ReleaseTable();

    EXPECT_EQ(fakePlatform.calls, std::vector<std::string>{"DirectInput.Release"});
    EXPECT_EQ(FakeObject::Held(), 0);
}

// The effect belongs to the table, not to a slot: a re-scan can leave the table holding it
// while no slot holds the device it was made on any more.
TEST_F(ControllerTableTest, ReleaseTableReleasesTheEffectWhicheverDeviceItWasMadeOn)
{
    struct Case {
        const char* name;
        bool keepC; // slot 0 emptied and C left in slot 2, or no slot at all
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"an empty table", false, {"Effect(A).Release", "DirectInput.Release"}},
        {"only another device left", true, {"C.Unacquire", "Effect(A).Release", "C.Release", "DirectInput.Release"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        FillTable();
        ControllerTable& table = controllerTable;
        // Both rows take A out of the table while the test still owns it, so the pointer is kept
        // here for the release at the end. C is kept for the row that empties the table.
        IDirectInputDevice8W* const a = table.devices[0];
        IDirectInputDevice8W* const deviceC = table.devices[2];
        if (c.keepC) {
            table.devices[0] = nullptr;
        } else {
            ClearTable();
            // ClearTable has dropped C without releasing it. Done before the calls are cleared, so
            // it does not appear among those of ReleaseTable.
            deviceC->Release();
        }
        fakePlatform.calls.clear();

        ReleaseTable();

        EXPECT_EQ(fakePlatform.calls, c.calls);
        EXPECT_EQ(table.constantForce, nullptr);
        a->Release();
        EXPECT_EQ(FakeObject::Held(), 0) << "every object let go once the test releases the device it holds";
        EXPECT_EQ(FakeObject::OverReleases(), 0);
    }
}

// The pad's interface goes with the device object it belongs to: a scan that hands a slot on
// closes it, a release of other slots keeps it, and the table's release always closes it.
TEST_F(ControllerTableTest, ThePadsInterfaceIsClosedWithItsDevice)
{
    struct Case {
        const char* name;
        size_t padSlot;
        std::function<void()> release;
        std::vector<std::string> calls;
        bool closed;
    };
    // ReleaseDevices takes the first slot to release: 1 covers the empty slot 1 and C in slot 2
    // and leaves A in slot 0 alone. The handle is closed after the devices are unacquired and
    // before its own device is released.
    const Case cases[] = {
        {"its slot handed on", 2, [] { ReleaseDevices(1); }, {"C.Unacquire", "CloseHandle(pad)", "C.Release"}, true},
        {"other slots handed on", 0, [] { ReleaseDevices(1); }, {"C.Unacquire", "C.Release"}, false},
        {"the table released",
         0,
         [] { ReleaseTable(); },
         {"A.Unacquire", "C.Unacquire", "Effect(A).Release", "CloseHandle(pad)", "A.Release", "C.Release",
          "DirectInput.Release"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        FillTable();
        fakePlatform.hidInterfaces = {{L"pad", false, 48}};
        ControllerTable& table = controllerTable;
        // The interface is tied to the device object and not to a slot number, and the release
        // compares devices to decide whether to close it.
        table.padDevice = table.devices[c.padSlot];
        table.padInterface = OpenHidInterface(L"pad");
        fakePlatform.calls.clear();

        c.release();

        EXPECT_EQ(fakePlatform.calls, c.calls);
        EXPECT_EQ(fakePlatform.hidHandlesOpen, c.closed ? 0 : 1);
        // The note of the device must go with the handle, or a later release would take the closed
        // interface for an open one.
        EXPECT_EQ(table.padDevice == nullptr, c.closed);
    }
}

// The release leaves the silence to the panel's way out, which comes first: it only stops
// the timer, so that no tick renews a user after the table is gone.
TEST_F(ControllerTableTest, ReleaseTableStopsTheHoldsTimerAndSendsNothing)
{
    // A real window, though a message-only one that is never shown, because SetTimer and KillTimer
    // below are Windows' own and need a valid handle.
    HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    ControllerTable& table = controllerTable;
    table.panel = window;
    table.heldUser = 1;
    // A hold with a motor running, so that a release which sent a silence would have something to
    // stop and would show among the calls.
    table.heldVibration = {65535, 0};
    ASSERT_NE(SetTimer(window, kHoldTimer, 250, nullptr), 0u);

    ReleaseTable();

    EXPECT_EQ(table.heldUser, -1);
    // KillTimer returns FALSE when the window has no such timer, so the call serves as the
    // question whether the release has already stopped it.
    EXPECT_FALSE(KillTimer(window, kHoldTimer)) << "the hold's timer still ran";
    EXPECT_EQ(fakePlatform.calls, std::vector<std::string>{}) << "the platform calls of the release";
    DestroyWindow(window);
}

} // namespace
