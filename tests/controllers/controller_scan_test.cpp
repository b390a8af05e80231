// The scan over fake DirectInput devices, with the real controller list.
#include "controllers/controller_scan.h"

#include "app/res/resource.h"
#include "controllers/controller_table.h"
#include "tests/fakes/fake_platform.h"
#include "tests/fakes/fake_wmi.h"
#include "tests/support/panel_fixture.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

// For the game controller types DirectInput puts the primary type in the low byte and the subtype
// in the byte above it. The shift binds tighter than the OR, so the supplemental constants below
// carry both; the scan has to look at the second byte to tell them apart.
constexpr DWORD kGamepad = DI8DEVTYPE_GAMEPAD;
constexpr DWORD kKeyboard = DI8DEVTYPE_KEYBOARD;
constexpr DWORD kSupplementalUnknown = DI8DEVTYPE_SUPPLEMENTAL | DI8DEVTYPESUPPLEMENTAL_UNKNOWN << 8;
constexpr DWORD kSupplementalPedals = DI8DEVTYPE_SUPPLEMENTAL | DI8DEVTYPESUPPLEMENTAL_RUDDERPEDALS << 8;

// A row may stop after the third value: it then describes a device without axes whose creation
// succeeds.
struct ScanDevice {
    const wchar_t* name;
    DWORD devType;
    bool xinput;
    std::vector<FakeAxis> axes = {};
    bool createFails = false;
};

// A test describes the devices and users first and opens the panel last, because opening it runs
// the scan. The results are then read from two places: the texts in the list control and the slots
// of controllerTable. Command(IDC_RESET) runs the scan again on the same panel.
class ControllerScanTest : public PanelTest {
protected:
    // Each device gets its own product; the XInput ones are named by an "IG_" id in WMI.
    void Attach(const std::vector<ScanDevice>& devices)
    {
        for (size_t i = 0; i < devices.size(); ++i) {
            const ScanDevice& d = devices[i];
            FakeDevice device;
            device.name = d.name;
            device.devType = d.devType;
            // Device 1 gets vendor 0x1001 and product 0x2001, hence the key 0x20011001 with the
            // product in the high word. Distinct keys matter: two devices with the same ids would
            // both match one XInput id in WMI.
            const WORD vendor = 0x1000 + static_cast<WORD>(i);
            const WORD product = 0x2000 + static_cast<WORD>(i);
            device.productKey = static_cast<DWORD>(product) << 16 | vendor;
            device.createFails = d.createFails;
            device.axes = d.axes;
            fakePlatform.devices.push_back(device);
            // The id in WMI is the only thing that makes a device an XInput product here; nothing
            // in the FakeDevice itself says so.
            if (d.xinput)
                fakeWmi.deviceIds.push_back(XInputDeviceId(vendor, product));
        }
    }

    // Adds to the users already connected and disconnects nobody. The users are indices from 0 to
    // 3, the ones the scan probes.
    void Connect(std::initializer_list<int> users)
    {
        for (int user : users)
            fakePlatform.xinputConnected[user] = true;
    }

    // The fake device names in the slots, "-" for a slot without a device object.
    static std::vector<std::string> SlotLabels()
    {
        std::vector<std::string> labels;
        // The table holds plain COM pointers. The dynamic_cast gets from one to the fake object
        // behind it, so each slot that is not null must hold a fake device.
        for (IDirectInputDevice8W* device : controllerTable.devices)
            labels.push_back(device ? dynamic_cast<FakeObject*>(device)->Label() : "-");
        return labels;
    }
};

struct ScanCase {
    const char* name;
    std::vector<int> users;
    std::vector<ScanDevice> devices;
    // In the order the list shows. DirectInput entries come before XInput ones even when the pad
    // was enumerated first, as in the row where Wheel takes over Pad's slot.
    std::vector<std::wstring> list;
    std::vector<std::string> slots;
    // Parallel to slots: one count for each slot, 0 for a slot without a device object.
    std::vector<DWORD> axisCounts;
    // Counts XInput products, not entries. The keyboard row expects 2 although only Pad is listed,
    // and the row with three products for one user expects 3 although only First is listed as
    // XInput.
    int xinputListed;
    // Equals the number of DirectInput entries in the list, including XInput products that found
    // no user left.
    int directInputListed;
};

// The first value says whether the axis has a force-feedback actuator. A second true, written out
// in the rows that need it, makes the fake refuse to set the axis's range.
const FakeAxis kActuator = {true};
const FakeAxis kPlainAxis = {false};

// Two rules run through the rows. A slot is kept only for a DirectInput entry or for the last
// device, so two pads leave one slot. The axis count takes actuators only, stops at 2 and ends at
// the first refused range: Three has an actuator, a plain axis and two more actuators and counts
// 2, while Late has an actuator, a refused one and another and counts 1. Unknown takes no slot,
// which is why Pedals is DirectInput0.
const ScanCase kScanCases[] = {
    {"no controller", {}, {}, {}, {}, {}, 0, 0},
    {"users 0 and 2 with two XInput products",
     {0, 2},
     {{L"Pad", kGamepad, true}, {L"Pad", kGamepad, true}},
     {L"XInput0\uFF1APad", L"XInput2\uFF1APad"},
     {"Pad"},
     {0},
     2,
     0},
    {"an XInput keyboard uses up a user index",
     {0, 1},
     {{L"Keys", kKeyboard, true}, {L"Pad", kGamepad, true}},
     {L"XInput1\uFF1APad"},
     {"Pad"},
     {0},
     2,
     0},
    {"supplemental devices: subtype 2 unlisted, others listed",
     {},
     {{L"Unknown", kSupplementalUnknown, false}, {L"Pedals", kSupplementalPedals, false}},
     {L"DirectInput0\uFF1APedals"},
     {"Pedals"},
     {0},
     0,
     1},
    {"an XInput product's slot is taken over by the next device",
     {0},
     {{L"Pad", kGamepad, true, {kActuator, kActuator}}, {L"Wheel", kGamepad, false, {kActuator}}},
     {L"DirectInput0\uFF1AWheel", L"XInput0\uFF1APad"},
     {"Wheel"},
     {1},
     1,
     1},
    {"the last device an XInput product stays in a trailing slot",
     {3},
     {{L"Wheel", kGamepad, false}, {L"Pad", kGamepad, true}},
     {L"DirectInput0\uFF1AWheel", L"XInput3\uFF1APad"},
     {"Wheel", "Pad"},
     {0, 0},
     1,
     1},
    {"a device whose creation fails is still listed",
     {},
     {{L"Broken", kGamepad, false, {kActuator}, true}, {L"Stick", kGamepad, false, {kActuator}}},
     {L"DirectInput0\uFF1ABroken", L"DirectInput1\uFF1AStick"},
     {"-", "Stick"},
     {0, 1},
     0,
     2},
    {"force-feedback axes count up to 2",
     {},
     {{L"Three", kGamepad, false, {kActuator, kPlainAxis, kActuator, kActuator}},
      {L"None", kGamepad, false, {kPlainAxis, kPlainAxis}}},
     {L"DirectInput0\uFF1AThree", L"DirectInput1\uFF1ANone"},
     {"Three", "None"},
     {2, 0},
     0,
     2},
    {"a range that cannot be set ends the axis count",
     {},
     {{L"Stubborn", kGamepad, false, {{true, true}, kActuator, kActuator}},
      {L"Late", kGamepad, false, {kActuator, {true, true}, kActuator}}},
     {L"DirectInput0\uFF1AStubborn", L"DirectInput1\uFF1ALate"},
     {"Stubborn", "Late"},
     {0, 1},
     0,
     2},
    {"more XInput products than users: listed under their slots",
     {1},
     {{L"First", kGamepad, true}, {L"Second", kGamepad, true}, {L"Third", kGamepad, true}},
     {L"DirectInput0\uFF1ASecond", L"DirectInput1\uFF1AThird", L"XInput1\uFF1AFirst"},
     {"Second", "Third"},
     {0, 0},
     3,
     2},
};

TEST_F(ControllerScanTest, ListsAndSlotsFollowDeviceKindsAndIdentification)
{
    for (const ScanCase& c : kScanCases) {
        SCOPED_TRACE(c.name);
        // googletest sets the fixture up once for the whole test, so each row renews it by hand.
        // Otherwise the devices, WMI ids and connected users of earlier rows would pile up in the
        // later ones.
        TearDown();
        SetUp();
        Attach(c.devices);
        for (int user : c.users)
            Connect({user});

        OpenPanel();

        EXPECT_EQ(ListTexts(), c.list);
        // Whole vectors are compared, so a slot too many or too few fails as well as a wrong
        // device.
        EXPECT_EQ(SlotLabels(), c.slots);
        EXPECT_EQ(controllerTable.ffAxisCounts, c.axisCounts);
        EXPECT_EQ(controllerTable.xinputListed, c.xinputListed);
        EXPECT_EQ(controllerTable.directInputListed, c.directInputListed);
        // A scan leaves no entry chosen; the user has to pick one.
        EXPECT_EQ(SendMessageW(Control(IDC_CONTROLLER_LIST), CB_GETCURSEL, 0, 0), CB_ERR);
        EXPECT_TRUE(IsWindowEnabled(Control(IDC_CONTROLLER_LIST)));
        // Nothing is held but the table's DirectInput object and the objects in its slots.
        const long inSlots = static_cast<long>(c.slots.size()) - std::count(c.slots.begin(), c.slots.end(), "-");
        // For the row with Broken the slots are "-" and "Stick", so 2 - 1 = 1 device object and 2
        // objects in all. Where Wheel takes over Pad's slot, a Pad that was not released would
        // make 3 instead of 2.
        EXPECT_EQ(FakeObject::Held(), 1 + inSlots);
    }
}

// The one walk of WMI comes before the devices; each device is then prepared and identified
// from its list without another call.
// An XInput product as DirectInput shows it, and the ids of the pads behind XInput's users.
struct MatchedProduct {
    const wchar_t* name;
    // The product id in the high word, the vendor id in the low word, as in
    // FakeDevice::productKey.
    DWORD productKey;
    DWORD devType = kGamepad;
};
struct MatchedUser {
    int user;
    // False means that the user is connected but its pad's ids cannot be had. The key then stays
    // 0, and the user can only be given to a product left over.
    bool idsKnown;
    DWORD productKey = 0;
};
struct MatchCase {
    const char* behaviour;
    // Whether the function that reports the ids of a user's pad is present. Without it no ids can
    // be matched, even where idsKnown is true.
    bool capabilitiesEx;
    std::vector<MatchedProduct> products; // in DirectInput's order
    std::vector<MatchedUser> users;
    std::vector<std::wstring> list;
};

// The low word 0x045E is common to the three, so only the product id in the high word tells the
// pads apart.
constexpr DWORD kXbox360 = 0x028E045E;
constexpr DWORD kXboxWireless = 0x0B13045E;
constexpr DWORD kXboxElite = 0x0B00045E;

// Matches are settled before leftovers. In the third row Wireless is enumerated first, but user 0
// is known to hold a 360, so 360 takes user 0 and Wireless gets user 1. Handing out users in one
// pass in DirectInput's order would give Wireless user 0. With equal ids the lower user goes to
// the product enumerated first: "360 first" takes user 1 and "360 second" user 2.
const MatchCase kMatchCases[] = {
    {"both found: each product takes the user of its own pad",
     true,
     {{L"360", kXbox360}, {L"Wireless", kXboxWireless}},
     {{0, true, kXboxWireless}, {1, true, kXbox360}},
     {L"XInput0\uFF1AWireless", L"XInput1\uFF1A360"}},
    {"users 1 and 3 both found",
     true,
     {{L"360", kXbox360}, {L"Wireless", kXboxWireless}},
     {{1, true, kXboxWireless}, {3, true, kXbox360}},
     {L"XInput1\uFF1AWireless", L"XInput3\uFF1A360"}},
    {"one user's ids missing: the match first, the product left over takes the user left over",
     true,
     {{L"Wireless", kXboxWireless}, {L"360", kXbox360}},
     {{0, true, kXbox360}, {1, false}},
     {L"XInput0\uFF1A360", L"XInput1\uFF1AWireless"}},
    {"a user whose pad no product names is left over for the others",
     true,
     {{L"Wireless", kXboxWireless}, {L"360", kXbox360}},
     {{0, true, kXboxElite}, {1, true, kXbox360}},
     {L"XInput0\uFF1AWireless", L"XInput1\uFF1A360"}},
    {"the function missing: DirectInput's order",
     false,
     {{L"Wireless", kXboxWireless}, {L"360", kXbox360}},
     {{0, true, kXbox360}, {1, true, kXboxWireless}},
     {L"XInput0\uFF1AWireless", L"XInput1\uFF1A360"}},
    {"equal ids keep DirectInput's order among them",
     true,
     {{L"360 first", kXbox360}, {L"360 second", kXbox360}, {L"Wireless", kXboxWireless}},
     {{0, true, kXboxWireless}, {1, true, kXbox360}, {2, true, kXbox360}},
     {L"XInput0\uFF1AWireless", L"XInput1\uFF1A360 first", L"XInput2\uFF1A360 second"}},
    {"an XInput keyboard takes the user of its own ids and gets no entry",
     true,
     {{L"360", kXbox360}, {L"Keys", kXboxWireless, kKeyboard}},
     {{0, true, kXboxWireless}, {1, true, kXbox360}},
     {L"XInput1\uFF1A360"}},
};

TEST_F(ControllerScanTest, EachXInputEntryCarriesTheUserOfItsOwnPad)
{
    for (const MatchCase& c : kMatchCases) {
        SCOPED_TRACE(c.behaviour);
        // Each row needs fresh fakes and an empty table, as ids left from an earlier row would
        // change what matches.
        TearDown();
        SetUp();
        for (const MatchedProduct& product : c.products) {
            FakeDevice device;
            device.name = product.name;
            device.devType = product.devType;
            device.productKey = product.productKey;
            fakePlatform.devices.push_back(device);
            // Each product gets an id in WMI, the keyboard too, so that all of them count as
            // XInput products and compete for the users.
            fakeWmi.deviceIds.push_back(XInputDeviceId(LOWORD(product.productKey), HIWORD(product.productKey)));
        }
        fakePlatform.capabilitiesExPresent = c.capabilitiesEx;
        for (const MatchedUser& user : c.users) {
            fakePlatform.xinputConnected[user.user] = true;
            // Both are set even for a user whose ids are unknown; the flag decides whether the key
            // counts.
            fakePlatform.xinputProductKnown[user.user] = user.idsKnown;
            fakePlatform.xinputProductKeys[user.user] = user.productKey;
        }

        OpenPanel();

        EXPECT_EQ(ListTexts(), c.list);
    }
}

TEST_F(ControllerScanTest, WalksWmiOnceThenPreparesEachDevice)
{
    Attach({{L"Pad", kGamepad, false, {kActuator, kPlainAxis}}});

    OpenPanel();

    // The window handle differs from run to run, so the expected text is built from panel_ once
    // the panel is open.
    const std::string panel = std::to_string(reinterpret_cast<uintptr_t>(panel_));
    // The plain axis, instance 1, gets its range as well: the range is set on both axes, though
    // only instance 0 has an actuator.
    const std::vector<std::string> expected = {
        "CoCreateInstance(WbemLocator)",
        "CreateDevice(Pad)",
        "Pad.SetDataFormat(c_dfDIJoystick)",
        "Pad.SetCooperativeLevel(" + panel + ", 5)",
        "Pad.EnumObjects(3)",
        "Pad.SetProperty(RANGE, size 24/16, object " + std::to_string(DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(0)) + ", how 2, -1000..1000)",
        "Pad.SetProperty(RANGE, size 24/16, object " + std::to_string(DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(1)) + ", how 2, -1000..1000)",
    };
    std::vector<std::string> seen;
    for (const std::string& call : fakePlatform.calls) {
        // rfind with position 0 can match only at the start, so this keeps the calls with one of
        // these prefixes. A release of Pad would also be kept, and so fail the comparison.
        if (call.rfind("Pad", 0) == 0 || call.rfind("CreateDevice", 0) == 0 || call.rfind("CoCreateInstance", 0) == 0)
            seen.push_back(call);
    }
    EXPECT_EQ(seen, expected);
}

// Ordinary ids after the fake WMI's own, so that a walk takes more than one batch.
void AddOrdinaryIds(size_t count)
{
    // These ids have no "IG_" in them, so they lengthen the walk without turning a device into an
    // XInput product.
    for (size_t i = 0; i < count; ++i)
        fakeWmi.deviceIds.push_back(L"ROOT\\LEGACY\\" + std::to_wstring(i));
}

TEST_F(ControllerScanTest, ScanOfSeveralControllersMakesOneConnectionAndOneWalk)
{
    // Wheel takes over the slot of Pad A and Stick that of Pad B, which makes them DirectInput0
    // and DirectInput1. The plain keyboard gets no entry. The three pads take users 0, 1 and 2 in
    // the order they are enumerated.
    Attach({{L"Pad A", kGamepad, true},
            {L"Wheel", kGamepad, false, {kActuator}},
            {L"Pad B", kGamepad, true},
            {L"Stick", kGamepad, false},
            {L"Keys", kKeyboard, false},
            {L"Pad C", kGamepad, true}});
    AddOrdinaryIds(30);
    Connect({0, 1, 2});

    OpenPanel();

    const std::vector<std::wstring> expected = {L"DirectInput0\uFF1AWheel", L"DirectInput1\uFF1AStick",
                                                L"XInput0\uFF1APad A", L"XInput1\uFF1APad B",
                                                L"XInput2\uFF1APad C"};
    EXPECT_EQ(ListTexts(), expected);
    // The fake WMI's 8 ids, the 3 pads' and 30 more: 41, in 3 batches and an empty one.
    const struct {
        const char* call;
        size_t count;
    } counts[] = {
        {"CoCreateInstance(WbemLocator)", 1},
        {"ConnectServer(", 1},
        {"CreateInstanceEnum(", 1},
        {"Next(", 4},
        {"Get(DeviceID)", 41},
    };
    for (const auto& row : counts)
        EXPECT_EQ(FakeCallsStartingWith(row.call).size(), row.count) << row.call;
}

// The walk counts as a whole or not at all: ids collected before a failure are dropped, as the row
// with the second Next shows. The pads then appear as DirectInput devices instead of some being
// identified and others not.
TEST_F(ControllerScanTest, AWmiThatFailsAtAnyStepMakesEveryDeviceADirectInputEntry)
{
    // RefuseAfterLocator takes the position of the allocation to refuse, counted from the
    // locator's creation: namespace path, class name, property name. If the scan allocates them in
    // another order, these rows test other steps than they name.
    const struct {
        const char* behaviour;
        std::function<void(TaskMemoryWatch&)> inject;
    } cases[] = {
        {"the locator cannot be created", [](TaskMemoryWatch&) { fakeWmi.createLocatorResult = REGDB_E_CLASSNOTREG; }},
        {"the locator comes back null", [](TaskMemoryWatch&) { fakeWmi.locatorNull = true; }},
        {"the namespace path cannot be allocated", [](TaskMemoryWatch& watch) { watch.RefuseAfterLocator(1); }},
        {"the class name cannot be allocated", [](TaskMemoryWatch& watch) { watch.RefuseAfterLocator(2); }},
        {"the property name cannot be allocated", [](TaskMemoryWatch& watch) { watch.RefuseAfterLocator(3); }},
        {"ConnectServer fails",
         [](TaskMemoryWatch&) { fakeWmi.connectServerResult = static_cast<HRESULT>(WBEM_E_INVALID_NAMESPACE); }},
        {"ConnectServer gives no namespace", [](TaskMemoryWatch&) { fakeWmi.servicesNull = true; }},
        {"CreateInstanceEnum fails",
         [](TaskMemoryWatch&) { fakeWmi.createInstanceEnumResult = static_cast<HRESULT>(WBEM_E_INVALID_CLASS); }},
        {"CreateInstanceEnum gives no enumerator", [](TaskMemoryWatch&) { fakeWmi.enumeratorNull = true; }},
        {"the first Next fails",
         [](TaskMemoryWatch&) { fakeWmi.nextAnswers[1] = {static_cast<HRESULT>(WBEM_E_FAILED), 0}; }},
        // The pads' ids came in the first batch, before the failure.
        {"the second Next fails",
         [](TaskMemoryWatch&) { fakeWmi.nextAnswers[2] = {static_cast<HRESULT>(WBEM_E_TRANSPORT_FAILURE), 0}; }},
        {"Get fails for the pads' ids",
         [](TaskMemoryWatch&) {
             for (const std::wstring& id : fakeWmi.deviceIds) {
                 // Only the pads' values fail here. The other ids can still be read, and a pad
                 // whose id cannot be read must not become an XInput entry.
                 if (id.find(L"IG_") != std::wstring::npos)
                     fakeWmi.values[id] = FakeDeviceIdValue::GetFails;
             }
         }},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.behaviour);
        TearDown();
        SetUp();
        Attach({{L"Pad A", kGamepad, true}, {L"Wheel", kGamepad, false}, {L"Pad B", kGamepad, true}});
        // The extra ids make the walk need a second batch. Without them the row in which the
        // second Next fails would not reach its failure in the middle of the list.
        AddOrdinaryIds(30);
        // Users 0 and 1 are there to be assigned, so the lack of XInput entries below comes from
        // WMI's failure and not from missing users.
        Connect({0, 1});
        // Must be in place before the panel opens, so that it sees the strings the scan allocates,
        // and before inject, which may tell it to refuse one.
        TaskMemoryWatch watch;
        ASSERT_TRUE(watch.Active()) << "the COM task allocator cannot be watched";
        row.inject(watch);

        OpenPanel();

        const std::vector<std::wstring> expected = {L"DirectInput0\uFF1APad A", L"DirectInput1\uFF1AWheel",
                                                    L"DirectInput2\uFF1APad B"};
        EXPECT_EQ(ListTexts(), expected);
        EXPECT_EQ(FakeCallsStartingWith("CoCreateInstance(WbemLocator)").size(), 1u) << "one walk tried, not one a device";
        // The table's DirectInput object and the three device objects in their slots, nothing of WMI.
        EXPECT_EQ(FakeObject::Held(), 4);
        // Held finds a Release that is missing on a failure path, this one a Release too many.
        EXPECT_EQ(FakeObject::OverReleases(), 0);
        EXPECT_EQ(watch.Outstanding(), 0) << "a string of the walk was not freed";
    }
}

TEST_F(ControllerScanTest, ProbesFourUsersAndEnumeratesAttachedGameControllers)
{
    OpenPanel();

    // The walk of the fake WMI's 8 ids, from the locator to the namespace's release, stands
    // as one step between the probe and the enumeration.
    const std::vector<std::string> expected = {
        "DirectInput8Create(instance)",
        "XInputGetState(0)",
        "XInputGetState(1)",
        "XInputGetState(2)",
        "XInputGetState(3)",
        "the WMI walk",
        "EnumDevices(4, 1)",
    };
    std::vector<std::string> seen;
    bool walking = false;
    for (const std::string& call : fakePlatform.calls) {
        // The locator's creation opens the walk. The marker is added here and the flag set at
        // once, so the call itself is not listed beside it.
        if (call == "CoCreateInstance(WbemLocator)") {
            walking = true;
            seen.push_back("the WMI walk");
        }
        if (!walking)
            seen.push_back(call);
        // Tested after the push above, so that the release that ends the walk still counts as part
        // of it. The next call is listed again.
        if (call == "WbemServices.Release")
            walking = false;
    }
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(FakeCallsStartingWith("Get(DeviceID)").size(), 8u) << "the whole list walked once";
    RECT dropped = {};
    SendMessageW(Control(IDC_CONTROLLER_LIST), CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
    RECT closed = {};
    GetWindowRect(Control(IDC_CONTROLLER_LIST), &closed);
    // Windows counts the field in the dropped rectangle, Wine only what drops below it.
    const LONG droppedHeight = dropped.bottom - dropped.top;
    const LONG fieldHeight = closed.bottom - closed.top;
    // With a field 24 high, Windows would give 256 for the dropped rectangle and Wine 232, which
    // with the field makes 256 again.
    EXPECT_TRUE(droppedHeight == 256 || droppedHeight + fieldHeight == 256)
        << droppedHeight << " dropped below a field of " << fieldHeight;
    EXPECT_TRUE(IsWindowEnabled(Control(IDC_CONTROLLER_LIST)));
}

TEST_F(ControllerScanTest, ListWhoseRectangleCannotBeReadKeepsItsSize)
{
    Attach({{L"Pad", kGamepad, false}});
    OpenPanel();
    HWND list = Control(IDC_CONTROLLER_LIST);
    // A size unlike the one the scan gives the list, so that a scan which resized it anyway would
    // show. SWP_NOMOVE makes the two zeros for the position irrelevant.
    SetWindowPos(list, nullptr, 0, 0, 150, 100, SWP_NOMOVE | SWP_NOZORDER);
    RECT before = {};
    SendMessageW(list, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&before));
    // Switched on only after the first scan and the measurement, so that it affects the re-scan
    // alone.
    fakePlatform.windowRectFails = true;

    Command(IDC_RESET);

    RECT after = {};
    SendMessageW(list, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&after));
    EXPECT_TRUE(EqualRect(&after, &before))
        << after.right - after.left << " x " << after.bottom - after.top << " after, "
        << before.right - before.left << " x " << before.bottom - before.top << " before";
    EXPECT_EQ(ListTexts().size(), 1u) << "the rest of the scan still runs";
    EXPECT_TRUE(IsWindowEnabled(list));
}

TEST_F(ControllerScanTest, WithoutDirectInputTheListStillEndsEmptyAndEnabled)
{
    // The first scan lists an entry, so that the empty list at the end shows that the failing scan
    // cleared it.
    Attach({{L"Pad", kGamepad, false}});
    OpenPanel();
    ASSERT_EQ(ListTexts().size(), 1u);
    fakePlatform.createDirectInputResult = DIERR_OUTOFMEMORY;
    // Disabled by hand, so that the list can be enabled below only if the failing scan does it.
    EnableWindow(Control(IDC_CONTROLLER_LIST), FALSE);

    Command(IDC_RESET);

    EXPECT_TRUE(ListTexts().empty());
    EXPECT_TRUE(IsWindowEnabled(Control(IDC_CONTROLLER_LIST)));
    // The first scan's object has been released, so its pointer must not stay in the table, where
    // a later release would use it again.
    EXPECT_EQ(controllerTable.directInput, nullptr);
    EXPECT_TRUE(FakeCallsStartingWith("EnumDevices").size() == 1u) << "only the first scan enumerates";
}

TEST_F(ControllerScanTest, RescanEmptiesAndRefillsTheListWithoutLeaking)
{
    Attach({{L"Wheel", kGamepad, false, {kActuator}}, {L"Pad", kGamepad, true}});
    Connect({0});
    OpenPanel();
    // An entry is chosen so that the check for CB_ERR after the scans shows that a re-scan drops
    // the selection.
    SendMessageW(Control(IDC_CONTROLLER_LIST), CB_SETCURSEL, 1, 0);
    const std::vector<std::wstring> first = ListTexts();

    // Ten rounds make a leak of one object a scan plain: 13 held instead of 3.
    for (int scan = 0; scan < 10; ++scan)
        Command(IDC_RESET);

    EXPECT_EQ(ListTexts(), first);
    EXPECT_EQ(SendMessageW(Control(IDC_CONTROLLER_LIST), CB_GETCURSEL, 0, 0), CB_ERR);
    // Pad was enumerated last and keeps a trailing slot, so its device object counts although it
    // is listed under XInput.
    EXPECT_EQ(FakeObject::Held(), 3) << "one scan's DirectInput object and two device objects";
    EXPECT_EQ(FakeObject::OverReleases(), 0);

    // Brings the count to 0, which shows that the table owned what was still held.
    ReleaseTable();
    EXPECT_EQ(FakeObject::Held(), 0);
}

// A device object left acquired in exclusive mode would keep the next scan's object for
// the same controller from its force feedback.
TEST_F(ControllerScanTest, RescanLetsGoOfThePreviousScansObjectsFirst)
{
    Attach({{L"Wheel", kGamepad, false, {kActuator}}});
    OpenPanel();
    // Sets the selection in the table directly and then moves the slider. That creates the
    // constant force effect, without which the re-scan would have nothing to silence or release.
    controllerTable.selectedEntry = 0;
    SendMessageW(Control(IDC_LEFT_SLIDER), TBM_SETPOS, TRUE, 50);
    Notify(IDC_LEFT_SLIDER, TB_THUMBPOSITION);
    ASSERT_NE(controllerTable.constantForce, nullptr);
    // Drops the calls of the first scan and of the slider, so that the list starts with what the
    // re-scan does first.
    fakePlatform.calls.clear();

    Command(IDC_RESET);

    // The device is acquired again to silence the effect. The effect goes before its device, the
    // device before DirectInput, and only then is the new DirectInput object created.
    const std::vector<std::string> expected = {
        "Wheel.Acquire",
        "Effect(Wheel).SetParameters", // silenced first
        "Wheel.Unacquire",
        "Effect(Wheel).Release",
        "Wheel.Release",
        "DirectInput.Release",
        "DirectInput8Create(instance)",
    };
    // Only the opening calls are compared; what follows belongs to the new scan.
    const std::vector<std::string> seen(fakePlatform.calls.begin(), fakePlatform.calls.begin() + expected.size());
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(controllerTable.constantForce, nullptr);
}

// Product names come from drivers: any length up to the field's 260 units, format
// characters, colons and digits, broken UTF-16, control characters.
TEST_F(ControllerScanTest, ProductNamesFromDriversListWholeEntriesThatLeadBackToTheirController)
{
    const std::wstring names[] = {
        L"",
        L"A",
        std::wstring(255, L'n'),
        std::wstring(259, L'm'),
        std::wstring(260, L'u'), // fills the field: no terminator
        L"%s%s%s%s%n%n",
        L"%d%x%ls",
        L"\uFF1A12 after a full-width colon",
        L"2024 leading digits",
        L"Pad \U0001F3AE",
        std::wstring(L"lone high \xD83C surrogate"),
        std::wstring(L"lone low \xDF2E surrogate"),
        L"\t\r\n\x01\x1B control",
    };
    for (size_t i = 0; i < std::size(names); ++i) {
        FakeDevice device;
        device.name = names[i];
        // Names can be empty, unprintable or cut short, so a plain label identifies the device
        // when its effect calls are checked.
        device.label = "device" + std::to_string(i);
        device.productKey = 0x10000 + static_cast<DWORD>(i);
        // One actuator, so that moving the slider leads to an effect call that names the device.
        device.axes = {kActuator};
        fakePlatform.devices.push_back(device);
    }
    fakePlatform.devices.push_back({L"\uFF1A%s" + std::wstring(258, L'x'), kGamepad, 0x028E045E});
    fakeWmi.deviceIds.push_back(XInputDeviceId(0x045E, 0x028E));
    Connect({3});

    OpenPanel();

    const std::vector<std::wstring> texts = ListTexts();
    ASSERT_EQ(texts.size(), std::size(names) + 1);
    for (size_t entry = 0; entry < texts.size(); ++entry) {
        const std::wstring& text = texts[entry];
        SCOPED_TRACE(testing::PrintToString(text));
        // The prefix counts towards the limit: "DirectInput2" and the colon take 13 units, so at
        // most 242 of that name's 255 fit.
        EXPECT_LE(text.size(), 255u);
        // Choosing the entry and moving the slider sends a force through it. The device or user
        // that receives it shows where the entry leads, whatever its name looks like.
        ChooseEntry(static_cast<int>(entry));
        SetSliderPosition(IDC_LEFT_SLIDER, 10);
        Notify(IDC_LEFT_SLIDER, TB_THUMBPOSITION);
        // The prefix comes before the driver's name, so the first character tells the two kinds of
        // entry apart.
        if (text[0] == L'X') {
            EXPECT_EQ(text.compare(0, 8, L"XInput3\uFF1A"), 0);
            ASSERT_FALSE(fakePlatform.xinputSent.empty());
            EXPECT_EQ(fakePlatform.xinputSent.back().user, 3u);
            continue;
        }
        // The first full-width colon is the separator, even if the name holds another. For device
        // 7, whose name starts with a colon, it is found at 12, right after "DirectInput7".
        const size_t colon = text.find(L'\uFF1A');
        ASSERT_NE(colon, std::wstring::npos);
        // "DirectInput" is 11 units long. With the colon at 13, as for slot 10, this takes 2
        // digits; the digits of a name such as "2024 leading digits" stay out of it.
        const std::wstring number = text.substr(11, colon - 11);
        EXPECT_EQ(text.compare(0, 11, L"DirectInput"), 0);
        const size_t slot = std::stoul(number);
        ASSERT_LT(slot, std::size(names));
        // Compares as much of the name as the entry holds, so a shortened name passes only if it
        // is an exact beginning of the original. The slot number doubles as the index in names,
        // since each of these devices keeps its own slot in order.
        EXPECT_EQ(text.substr(colon + 1), names[slot].substr(0, text.size() - colon - 1));
        ASSERT_FALSE(fakePlatform.effectCalls.empty());
        EXPECT_EQ(fakePlatform.effectCalls.back().device, "device" + std::to_string(slot));
    }
}

} // namespace
