// The device tier's fixture: the bus brought back to its two default children before each
// test, the program started and worked as a person would, and the bus's records read back.
#include "tests/device/device_fixture.h"

#include "tests/e2e/failure_record.h"

#include <xinput.h>

#include <cstdint>
#include <cstdio>

namespace {

// Plug and Play installs a child's stack in about a second; removal is quicker.
constexpr DWORD kPlugTimeoutMs = 30000;
// A listing by DirectInput opens every game controller, which keeps Wine's device process
// and the program from their work when done without pause.
constexpr DWORD kListingPollMs = 150;
// SetUp plugs a default child into whichever of these two slots it finds empty; its clearing loop
// names the same two slots itself, so a change to the defaults has to be made in both places.
constexpr UINT32 kDefaultSlots[] = {VBUS_DEFAULT_JOYSTICK_SLOT, VBUS_DEFAULT_PAD_SLOT};

// Reads the table of slots and copies out one entry. The slot indexes the table unchecked, so it
// must be below VBUS_SLOTS. When the read fails the state is left as it was, and the waits below
// take false as "not yet" and ask again.
bool SlotState(HANDLE bus, UINT32 slot, VbusSlotState* state)
{
    VbusSlots slots = {};
    if (!ReadSlots(bus, &slots))
        return false;
    *state = slots.slots[slot];
    return true;
}

} // namespace

const wchar_t kJoystickName[] = L"Virtual Force Joystick";
const wchar_t kPadName[] = L"Controller (XBOX 360 For Windows)";

HANDLE DeviceTest::bus_ = INVALID_HANDLE_VALUE;

// One bus handle serves the suite's tests. A bus that cannot be opened is not reported here: SetUp
// checks the handle and fails the test.
void DeviceTest::SetUpTestSuite()
{
    ProgramTest::SetUpTestSuite();
    bus_ = OpenBus();
}

void DeviceTest::TearDownTestSuite()
{
    if (bus_ != INVALID_HANDLE_VALUE)
        CloseHandle(bus_);
    // The handle is static, so it outlives this suite: without the reset, a later one could meet a
    // closed handle that still looks open.
    bus_ = INVALID_HANDLE_VALUE;
}

void DeviceTest::SetUp()
{
    ASSERT_NO_FATAL_FAILURE(ProgramTest::SetUp());
    // Handed over before the first check of the bus, so that a failure later in SetUp can already
    // carry the controllers' records.
    SetMoreFailureState([this] {
        const std::string described = "what the controllers received in this test:\n" + DescribeTest();
        std::vector<std::string> lines;
        // Cuts the text at its newlines: "a\nb\n" gives "a" and "b". The text must end in a
        // newline, as both returns of DescribeTest do; otherwise find gives npos, end + 1 wraps to
        // 0 and the loop starts over without end.
        for (size_t at = 0, end; at < described.size(); at = end + 1) {
            end = described.find('\n', at);
            lines.push_back(described.substr(at, end - at));
        }
        return lines;
    });
    ASSERT_NE(bus_, INVALID_HANDLE_VALUE)
        << "the virtual controller bus is not installed in this prefix (error " << GetLastError() << ")";

    VbusSlots slots = {};
    ASSERT_TRUE(ReadSlots(bus_, &slots));
    for (UINT32 slot = 0; slot < VBUS_SLOTS; ++slot) {
        const VbusSlotState& state = slots.slots[slot];
        const bool isDefaultSlot = slot == VBUS_DEFAULT_JOYSTICK_SLOT || slot == VBUS_DEFAULT_PAD_SLOT;
        // Two sorts of slot are cleared: one that holds anything but its own default child, such
        // as a pad that a test plugged into the joystick's slot, and one already unplugged whose
        // child still exists. For the second, Unplug only waits for the child to go.
        if ((state.plugged && (!isDefaultSlot || !state.isDefault)) || (!state.plugged && state.exists)) {
            ASSERT_TRUE(Unplug(slot));
        }
    }
    // Read again because the loop above may have emptied slots: the first reading would still call
    // them plugged, and a default slot just cleared would not be filled.
    ASSERT_TRUE(ReadSlots(bus_, &slots));
    ForgetUnpluggedChildren(slots);
    for (UINT32 slot : kDefaultSlots) {
        if (!slots.slots[slot].plugged) {
            ASSERT_TRUE(Plug(slot, DefaultChild(slot == VBUS_DEFAULT_PAD_SLOT ? VBUS_PAD : VBUS_JOYSTICK)));
        }
    }
    // That the bus has started a child does not mean that DirectInput or XInput sees it, so each
    // is asked in turn. The count must be exactly two: a controller left over holds the test back
    // as much as one that is absent.
    ASSERT_TRUE(WaitForControllers(2));
    ASSERT_TRUE(WaitFor(
        "XInput user 0 connected", [] {
            XINPUT_STATE state;
            return XInputGetState(0, &state) == ERROR_SUCCESS;
        },
        kPlugTimeoutMs));
    readFailed_ = false;
    std::vector<VbusRecord> none;
    std::string error;
    // Asking from the highest number brings no records, only the number the next one will get.
    // Whatever earlier tests and the plugging above caused lies below it, so Records leaves it
    // out.
    ASSERT_TRUE(ReadRecords(bus_, UINT32_MAX, &none, &firstRecord_, &error))
        << "what reaches the controllers cannot be told: " << error;
}

void DeviceTest::TearDown()
{
    // The records are read before the base class tears down, so nothing that its work causes can
    // enter the print.
    if (HasFailure())
        std::printf("what the controllers received in this test:\n%s", DescribeTest().c_str());
    ProgramTest::TearDown();
}

// A refusal is told at once. After that only the started state counts, since Plug and Play goes on
// installing the child once the bus has accepted it; a table that cannot be read counts as not
// started and ends in the time-out.
testing::AssertionResult DeviceTest::Plug(UINT32 slot, const VbusChildConfig& config)
{
    if (!PlugChild(bus_, slot, config))
        return testing::AssertionFailure() << "the bus refused to plug slot " << slot << " (error "
                                           << GetLastError() << ")";
    return WaitFor(
        "slot " + std::to_string(slot) + " started", [&] {
            VbusSlotState state = {};
            return SlotState(bus_, slot, &state) && state.started;
        },
        kPlugTimeoutMs);
}

// Can be called for a slot that is already unplugged: the bus is then not asked again, and the
// call only waits until the child no longer exists. The drag test relies on this when it starts
// the removal with UnplugChild and waits for its end here.
testing::AssertionResult DeviceTest::Unplug(UINT32 slot)
{
    VbusSlotState state = {};
    if (SlotState(bus_, slot, &state) && state.plugged && !UnplugChild(bus_, slot))
        return testing::AssertionFailure() << "the bus refused to unplug slot " << slot;
    return WaitFor(
        "slot " + std::to_string(slot) + " let go", [&] {
            return SlotState(bus_, slot, &state) && !state.exists;
        },
        kPlugTimeoutMs);
}

testing::AssertionResult DeviceTest::WaitForControllers(size_t count)
{
    // The match is exact, so the same wait serves after plugging and after unplugging. It polls at
    // the slower listing pace.
    return WaitFor(
        std::to_string(count) + " game controllers listed by DirectInput",
        [&] { return ControllersListed() == count; }, kPlugTimeoutMs, kListingPollMs);
}

testing::AssertionResult DeviceTest::WaitForXInputUsers(DWORD count)
{
    return WaitFor(
        "XInput users 0 to " + std::to_string(count) + " - 1 connected", [&] {
            XINPUT_STATE state;
            // Each poll asks the users afresh from 0 and gives up at the first that does not
            // answer. Users from count on are not looked at, so more pads than asked for also
            // pass.
            for (DWORD user = 0; user < count; ++user) {
                if (XInputGetState(user, &state) != ERROR_SUCCESS)
                    return false;
            }
            return true;
        },
        kPlugTimeoutMs);
}

// A case reads the bus hundreds of times while it waits: the first read that fails says so,
// and the rest find nothing.
std::vector<VbusRecord> DeviceTest::ReadOrFail(UINT32 first, UINT32* next) const
{
    std::vector<VbusRecord> records;
    std::string error;
    if (ReadRecords(bus_, first, &records, next, &error))
        return records;
    if (!readFailed_)
        ADD_FAILURE() << "what reached the controllers cannot be told: " << error;
    // SetUp clears this, so each test reports its own first failed read. The failure added above
    // does not stop the test: a wait that reads through here goes on with empty records.
    readFailed_ = true;
    return {};
}

UINT32 DeviceTest::Mark() const
{
    // A read from past the last record reads nothing and tells where the next one starts.
    UINT32 next = UINT32_MAX;
    ReadOrFail(UINT32_MAX, &next);
    return next;
}

// Nothing is used up by reading: the same mark can be read again and again, and gives the earlier
// records along with the new.
std::vector<VbusRecord> DeviceTest::RecordsSince(UINT32 mark) const
{
    UINT32 next = 0;
    return ReadOrFail(mark, &next);
}

std::vector<VbusRecord> DeviceTest::Records() const
{
    return RecordsSince(firstRecord_);
}

// Reads without ReadOrFail because it runs while a failure is being described: a read that fails
// here becomes a line of the text, not one more failure.
std::string DeviceTest::DescribeTest() const
{
    std::vector<VbusRecord> records;
    UINT32 next = 0;
    std::string error;
    if (!ReadRecords(bus_, firstRecord_, &records, &next, &error))
        return "  (" + error + ")\n";
    return Describe(records);
}

// Input reaches the program in the order it was sent, and the program handles each input
// message to its end, reports sent, before it takes the next: waiting on a foreign thread
// lets it answer sent messages, which is why a position read back can come before the
// report, but never the next key. So once a Tab sent now has moved the focus, every report
// of the keys before has reached the bus.
testing::AssertionResult DeviceTest::Settle()
{
    // Taken before the key is sent: read afterwards, it could already be the new focus, and the
    // wait for a change would run to its time-out. The focus stays on the new control when this
    // returns.
    const HWND before = program_->Focus();
    PressKey(VK_TAB);
    return WaitFor(
        "the program to take a Tab pressed after the keys before it",
        [&] { return program_->Focus() != before; }, kReactionTimeoutMs);
}

void DeviceTest::Choose(const std::wstring& prefix)
{
    ASSERT_NO_FATAL_FAILURE(ProgramTest::Choose(prefix));
    ASSERT_TRUE(Settle());
}

// The condition sees the records from the start of the test at each poll, so one that an earlier
// step has met already passes at once. To wait for the effect of a later step, take a Mark first
// and read RecordsSince.
testing::AssertionResult DeviceTest::WaitForRecords(
    const std::string& what, const std::function<bool(const std::vector<VbusRecord>&)>& holds)
{
    testing::AssertionResult waited = WaitFor(
        what, [&] { return holds(Records()); }, kReactionTimeoutMs);
    if (!waited)
        waited << "; the controllers received:\n"
               << Describe(Records());
    return waited;
}

// Keeps the order of arrival, on which LastRumble and LastForce depend.
std::vector<VbusRecord> OfSlot(const std::vector<VbusRecord>& records, UINT32 slot)
{
    std::vector<VbusRecord> of;
    for (const VbusRecord& record : records) {
        if (record.slot == slot)
            of.push_back(record);
    }
    return of;
}

// False means that the record says nothing about the motors, and running is then not set. True
// with running false is an order to stand still, such as a constant force of 0.
bool SetsMotors(const VbusRecord& record, UINT32 kind, bool* running)
{
    if (kind == VBUS_JOYSTICK) {
        if (JoystickReportOf(record) != JoystickReport::SetConstantForce)
            return false;
        *running = ConstantForceMagnitude(record) != 0;
        return true;
    }
    if (kind == VBUS_PAD) {
        PadRumble rumble = {};
        if (!DecodePadRumble(record, &rumble))
            return false;
        *running = rumble.left != 0 || rumble.right != 0;
        return true;
    }
    // Any kind other than the joystick and the pad comes here, and the decoder is told which it
    // is.
    PlayStationRumble rumble = {};
    if (!DecodePlayStationRumble(record, kind, &rumble))
        return false;
    *running = rumble.strong != 0 || rumble.weak != 0;
    return true;
}

bool LastRumble(const std::vector<VbusRecord>& records, PadRumble* rumble)
{
    bool found = false;
    // The decoding stands before "|| found" so that it runs for each record; the other way round
    // it would stop at the first rumble and report that instead of the last. DecodePadRumble must
    // leave its output alone for a record that is no rumble.
    for (const VbusRecord& record : records)
        found = DecodePadRumble(record, rumble) || found;
    return found;
}

bool RumbleIs(const PadRumble& rumble, UINT16 left, UINT16 right)
{
    // 65535 is renewed as 65534 and 2621 as 2620, while 0 stays 0. Both speeds must be as sent or
    // both renewed: 1966 with 2620 does not pass for 1966 and 2621.
    const auto renewed = [](UINT16 speed) { return static_cast<UINT16>(speed ? speed ^ 1 : 0); };
    return (rumble.left == left && rumble.right == right) ||
           (rumble.left == renewed(left) && rumble.right == renewed(right));
}

// Goes through the records twice: first to find the last constant force, which settles the child
// and the effect, then to replay what arrived for that effect from the beginning, since its
// directions may have been set long before the force.
bool LastForce(const std::vector<VbusRecord>& records, JoystickEffect* effect)
{
    const VbusRecord* force = nullptr;
    for (const VbusRecord& record : records) {
        if (JoystickReportOf(record) == JoystickReport::SetConstantForce)
            force = &record;
    }
    if (!force)
        return false;
    *effect = {ConstantForceMagnitude(*force), {}, false};
    for (const VbusRecord& record : records) {
        // The slot is compared as well as the block, because two children can use the same block
        // number for effects of their own.
        if (record.slot != force->slot || EffectBlock(record) != EffectBlock(*force))
            continue;
        switch (JoystickReportOf(record)) {
        case JoystickReport::SetConstantForce:
            // A new force or new directions take back an earlier start. Force, directions, start
            // ends as started; start, force does not, until another start follows.
            effect->started = false;
            break;
        case JoystickReport::SetEffect:
            effect->directions = EffectDirections(record);
            effect->started = false;
            break;
        case JoystickReport::EffectOperation:
            // Command 1 counts as a start and 3 as a stop; any other leaves the state as it was.
            if (EffectCommand(record) == 1)
                effect->started = true;
            else if (EffectCommand(record) == 3)
                effect->started = false;
            break;
        default:
            break;
        }
    }
    return true;
}

// Looks at every child's records, so pass it through OfSlot first when more than one joystick is
// plugged. The output is not touched when there is no such report.
bool LastEffect(const std::vector<VbusRecord>& records, VbusRecord* effect)
{
    bool found = false;
    for (const VbusRecord& record : records) {
        if (JoystickReportOf(record) == JoystickReport::SetEffect) {
            *effect = record;
            found = true;
        }
    }
    return found;
}

std::string Describe(const std::vector<VbusRecord>& records)
{
    // A child's kind is the bus's word for it: a pad may sit in any slot.
    VbusSlots slots = {};
    const HANDLE bus = OpenBus();
    const bool kindsKnown = bus != INVALID_HANDLE_VALUE && ReadSlots(bus, &slots);
    if (bus != INVALID_HANDLE_VALUE)
        CloseHandle(bus);
    std::string text;
    for (const VbusRecord& record : records) {
        // The guess by slot is used when the bus cannot be asked or has no kind for the slot. The
        // kinds are those of the moment of the call, not of the record's arrival.
        UINT32 kind = record.slot == VBUS_DEFAULT_PAD_SLOT ? VBUS_PAD : VBUS_JOYSTICK;
        if (kindsKnown && record.slot < VBUS_SLOTS && slots.slots[record.slot].kind)
            kind = slots.slots[record.slot].kind;
        // Each byte takes three characters, a space and two digits, and the one more is for the
        // closing NUL: 05 ff becomes " 05 ff". A length above VBUS_REPORT_BYTES is cut there.
        char bytes[3 * VBUS_REPORT_BYTES + 1] = "";
        for (UINT32 i = 0; i < record.length && i < VBUS_REPORT_BYTES; ++i)
            std::snprintf(bytes + 3 * i, 4, " %02x", record.bytes[i]);
        text += "  #" + std::to_string(record.sequence) + " slot " + std::to_string(record.slot) + ": " +
                DescribeRecord(record, kind) + " [" +
                bytes + " ]\n";
    }
    // Ends in a newline in either case, which the line splitting in SetUp needs.
    return text.empty() ? "  nothing\n" : text;
}
