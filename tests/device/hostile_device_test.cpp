// Controllers whose drivers say what they like: names of any length and content, Plug and
// Play ids of any form, output reports that all fail. Whatever a device says, the scan ends,
// every entry is what the program's rules make of what the platform handed over, the chosen
// controller receives what it should, and the panel goes on working and closes.
#include "app/res/resource.h"
#include "tests/device/device_fixture.h"
#include "tests/support/pnp_ids.h"

#include <dinput.h>
#include <xinput.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// An entry holds at most 255 units: the head "DirectInput0：" leaves 242 of them to the
// name, the head "XInput1：" 247.
constexpr size_t kDirectInputRoom = 242;
// The heads take 13 and 8 units, the wide colon being one: 255 - 13 = 242 and 255 - 8 = 247. This
// holds for numbers of one digit; one of two digits would leave a unit less.
constexpr size_t kXInputRoom = 247;

const wchar_t kDirectInput0[] = L"DirectInput0\uFF1A";
const wchar_t kDirectInput1[] = L"DirectInput1\uFF1A";
const wchar_t kXInput0[] = L"XInput0\uFF1A";
const wchar_t kXInput1[] = L"XInput1\uFF1A";
const wchar_t kXInput2[] = L"XInput2\uFF1A";
const wchar_t kXInput3[] = L"XInput3\uFF1A";
// One character in two units.
const wchar_t kGamepadGlyph[] = L"\U0001F3AE";

// "abc…zabc…": where a name was cut shows in the entry.
std::wstring Letters(size_t units)
{
    // The letter at position i is i modulo 26, so the last letter tells the length: Letters(242)
    // ends in "h", and a name cut one unit too early ends in "g".
    std::wstring letters;
    for (size_t i = 0; i < units; ++i)
        letters += static_cast<wchar_t>(L'a' + i % 26);
    return letters;
}

// What a controller heard: the records of its slot from the choice of its entry on.
struct Outcome {
    // Read after "slot 2 to hear" in the messages of DriveAndCheck, so it is worded to follow
    // that.
    std::string what;
    // Is handed the records of one slot, and is asked again at each poll and once more after
    // settling, so it must keep no state between calls.
    std::function<bool(const std::vector<VbusRecord>&)> holds;
};

// Also true when there are no records, so the outcomes below join it to a check that a rumble or a
// force arrived.
bool NoneFailed(const std::vector<VbusRecord>& records)
{
    return std::none_of(records.begin(), records.end(), [](const VbusRecord& r) { return r.failed != 0; });
}

// Asks for at least one record, because all_of is true of an empty list and silence would pass for
// failure.
bool AllFailed(const std::vector<VbusRecord>& records)
{
    return !records.empty() &&
           std::all_of(records.begin(), records.end(), [](const VbusRecord& r) { return r.failed != 0; });
}

// Only the last rumble has to carry the speeds, since the sliders are moved one after the other
// and reports from between may carry others. The demand that no report failed covers all of them.
Outcome Rumble(UINT16 left, UINT16 right)
{
    return {"the motors at " + std::to_string(left) + " and " + std::to_string(right),
            [=](const std::vector<VbusRecord>& records) {
                PadRumble rumble = {};
                return LastRumble(records, &rumble) && RumbleIs(rumble, left, right) &&
                       NoneFailed(records);
            }};
}

// The bus records a report that it answers with an error too, so the speeds can be checked as for
// a healthy pad.
Outcome FailedRumble(UINT16 left, UINT16 right)
{
    return {"the motors sent " + std::to_string(left) + " and " + std::to_string(right) +
                " and every report answered with an error",
            [=](const std::vector<VbusRecord>& records) {
                PadRumble rumble = {};
                return LastRumble(records, &rumble) && RumbleIs(rumble, left, right) &&
                       AllFailed(records);
            }};
}

std::string Angles(const std::vector<UINT16>& directions)
{
    std::string text;
    for (UINT16 direction : directions)
        text += " " + std::to_string(direction);
    return text;
}

// The directions are compared as a whole list, so their number counts as well as their values. The
// condition copies what it compares with, since it is called long after this function has
// returned.
Outcome Force(INT16 magnitude, const std::vector<UINT16>& directions)
{
    return {"a constant force of " + std::to_string(magnitude) + " in the directions" + Angles(directions) +
                ", started",
            [=](const std::vector<VbusRecord>& records) {
                JoystickEffect effect;
                return LastForce(records, &effect) && effect.magnitude == magnitude &&
                       effect.directions == directions && effect.started && NoneFailed(records);
            }};
}

// Asks for neither directions nor a start: where each report is answered with an error, the
// magnitude sent is what is checked.
Outcome FailedForce(INT16 magnitude)
{
    return {"a constant force of " + std::to_string(magnitude) + " sent and every report answered with an error",
            [=](const std::vector<VbusRecord>& records) {
                JoystickEffect effect;
                return LastForce(records, &effect) && effect.magnitude == magnitude && AllFailed(records);
            }};
}

// A periodic effect's report carries its period after the magnitude, in the child's
// milliseconds.
Outcome PeriodicForce(INT16 magnitude, UINT16 periodMs, const std::vector<UINT16>& directions)
{
    return {"a periodic effect of magnitude " + std::to_string(magnitude) + " and period " + std::to_string(periodMs) +
                " ms in the directions" + Angles(directions) + ", started",
            [=](const std::vector<VbusRecord>& records) {
                JoystickEffect effect;
                const VbusRecord* last = nullptr;
                // LastForce hands back only what it has decoded, and the period is not among that,
                // so the last such report is sought here once more.
                for (const VbusRecord& record : records) {
                    if (JoystickReportOf(record) == JoystickReport::SetConstantForce)
                        last = &record;
                }
                // LastForce is asked first: when it holds, the loop has found a report too, and
                // last is not null. The length is checked before bytes 4 and 5 are read as a
                // number with the low byte first: 50 ms arrives as 32 00.
                return LastForce(records, &effect) && effect.magnitude == magnitude &&
                       effect.directions == directions && effect.started && last->length >= 6 &&
                       (last->bytes[4] | last->bytes[5] << 8) == periodMs && NoneFailed(records);
            }};
}

// Holds before anything has had time to arrive, so the wait for it ends at once. What gives it
// weight is the second check in DriveAndCheck, made after the program has settled.
Outcome Nothing()
{
    return {"nothing", [](const std::vector<VbusRecord>& records) { return records.empty(); }};
}

// The chosen entry, the slider positions it gets, and what the controller in the slot hears.
struct Drive {
    // The head alone is enough, as Choose goes by a prefix; it also tells apart two pads that have
    // the same name.
    const wchar_t* entry;
    int left;
    int right;
    // Ties the entry to a child of the bus: the case fails when the program drives a controller
    // other than the one the entry stands for.
    UINT32 slot;
    Outcome outcome;
    // No other controller hears anything meanwhile.
    bool alone;
};

struct Plugged {
    // Must be a slot other than the two default ones, which SetUp has already filled.
    UINT32 slot;
    VbusChildConfig config;
};

// What the platform hands the program: DirectInput's product name for a product, or a
// Plug and Play id that WMI lists.
struct Handed {
    // 0 means that no product name is checked, and the two members after it are then not read.
    DWORD productKey;
    std::wstring productName;
    // False when the name fills its field to the last unit and leaves no room for a NUL.
    bool terminated;
    // Left empty when no id is checked. The comparison is exact, in upper and lower case too.
    std::wstring pnpId;
};

struct HostileCase {
    const char* name;
    // Plugged beside the bus's default joystick and pad.
    std::vector<Plugged> children;
    // The whole list in its order, the default children included; it is compared entry by entry
    // with what the program shows.
    std::vector<std::wstring> entries;
    // Done one after another in the same run of the program, so each but the first also shows that
    // the panel goes on after the one before.
    std::vector<Drive> drives;
    Handed handed;
};

// GoogleTest finds this by its name and argument, and prints the case's name where it would
// otherwise print the bytes of the struct.
void PrintTo(const HostileCase& hostileCase, std::ostream* out)
{
    *out << hostileCase.name;
}

std::wstring Entry(const wchar_t* head, const std::wstring& name)
{
    return head + name;
}

// DirectInput and XInput go through their devices in the order of their ids: with this
// vendor and a product below the default joystick's 0F0F, a joystick comes before that one
// and a pad after the default pad of vendor 045E.
constexpr UINT16 kVendor = 0x1209;
constexpr DWORD ProductKey(UINT16 vendorId, UINT16 productId)
{
    // The form in which DirectInput carries both ids in a product GUID's first field, the product
    // in the upper half: vendor 1209 and product 0B01 give 0B011209.
    return static_cast<DWORD>(productId) << 16 | vendorId;
}

// A name is given in three stages that can differ: what the device says, what DirectInput hands
// over and what the list shows. For Name300Units these are 300, 260 and 242 units.
HostileCase NamedJoystick(const char* caseName, UINT16 productId, const std::wstring& product,
                          const std::wstring& handedName, bool terminated, const std::wstring& shown)
{
    // Sliders at 3 and 4 per cent stand for 300 and 400 of 10000, which together make a force of
    // 500. Its direction lies 36.87 degrees off an axis: 180 - 36.87 = 143.13, sent as 14313. Two
    // unequal sliders show an exchange of the two in the direction, which the magnitude alone
    // would hide.
    return {caseName,
            {{2, ChildConfig(VBUS_JOYSTICK, kVendor, productId, product)}},
            {Entry(kDirectInput0, shown), Entry(kDirectInput1, kJoystickName), Entry(kXInput0, kPadName)},
            {{kDirectInput0, 3, 4, 2, Force(500, {14313, 0}), false},
             {kXInput0, 0, 100, VBUS_DEFAULT_PAD_SLOT, Rumble(0, 65535), true}},
            {ProductKey(kVendor, productId), handedName, terminated, L""}};
}

// The handed name is still DirectInput's, though the program lists the pad as an XInput entry,
// where five more units fit.
HostileCase NamedPad(const char* caseName, UINT16 productId, const std::wstring& product,
                     const std::wstring& handedName, bool terminated, const std::wstring& shown)
{
    // The added pad is driven by the right slider and the default pad by the left, so that a
    // rumble sent to the wrong pad or the wrong motor cannot pass for the expected one.
    return {caseName,
            {{2, ChildConfig(VBUS_PAD, kVendor, productId, product)}},
            {Entry(kDirectInput0, kJoystickName), Entry(kXInput0, kPadName), Entry(kXInput1, shown)},
            {{kXInput1, 0, 100, 2, Rumble(0, 65535), true},
             {kXInput0, 100, 0, VBUS_DEFAULT_PAD_SLOT, Rumble(65535, 0), true}},
            {ProductKey(kVendor, productId), handedName, terminated, L""}};
}

std::vector<HostileCase> NameCases()
{
    // After 241 letters the glyph's two units would be the 242nd and 243rd, and only the first has
    // room. The entry must then end before the glyph, at 241 letters, and not with half of it. The
    // whole name is 247 units, short enough for DirectInput to hand over uncut.
    const std::wstring surrogateCut = Letters(kDirectInputRoom - 1) + kGamepadGlyph + L"tail";
    // The same at the pad's limit: 246 letters, and a glyph whose first unit would be the 247th
    // and last.
    const std::wstring padSurrogateCut = Letters(kXInputRoom - 1) + kGamepadGlyph + L"tail";
    const std::wstring format = L"%s%n%x%d%%%ls";
    // The two halves stand apart with text between them, so they do not form a pair; each is
    // expected in the entry as it is.
    const std::wstring unpaired = L"Lone \xD800 high, lone \xDC00 low";
    const std::wstring rightToLeft = L"Right \u202Eto left\u202C";
    // 259 units and a NUL just fill DirectInput's field of 260, 260 units leave no place for the
    // NUL, and 300 are cut to 260. The name with a NUL inside is built with its length of 10,
    // since a string made from the bare literal would end at "Pad" and the device would not say
    // the rest.
    return {
        NamedJoystick("Name259Units", 0x0B01, Letters(259), Letters(259), true, Letters(kDirectInputRoom)),
        NamedJoystick("Name260Units", 0x0B02, Letters(260), Letters(260), false, Letters(kDirectInputRoom)),
        NamedJoystick("Name300Units", 0x0B03, Letters(300), Letters(260), false, Letters(kDirectInputRoom)),
        NamedJoystick("NameCutBeforeASurrogatePair", 0x0B04, surrogateCut, surrogateCut, true,
                      Letters(kDirectInputRoom - 1)),
        NamedJoystick("NameOfFormatCharacters", 0x0B05, format, format, true, format),
        NamedJoystick("NameWithANul", 0x0B06, std::wstring(L"Pad\0Hidden", 10), L"Pad", true, L"Pad"),
        NamedJoystick("NameWithUnpairedSurrogates", 0x0B07, unpaired, unpaired, true, unpaired),
        NamedJoystick("NameWithRightToLeftOverride", 0x0B08, rightToLeft, rightToLeft, true, rightToLeft),
        NamedJoystick("EmptyName", 0x0B09, L"", L"", true, L""),
        NamedPad("PadName300Units", 0x0B0A, Letters(300), Letters(260), false, Letters(kXInputRoom)),
        NamedPad("PadNameCutBeforeASurrogatePair", 0x0B0B, padSurrogateCut, padSurrogateCut, true,
                 Letters(kXInputRoom - 1)),
    };
}

// These cases are about ids, so the product key is 0 and the names are short enough to be shown
// whole. The id that WMI must list is written in capitals even where the child's own is not.
std::vector<HostileCase> IdCases()
{
    // Each pad has a name of its own, which shows in the list where XInput put it: vendor 0000
    // comes before the default pad's 045E and takes XInput0, while vendors 1234 and 1209 come
    // after it.
    const std::wstring noDigits = L"Pad Without Vendor Digits";
    const std::wstring fiveDigits = L"Pad With Five Vendor Digits";
    const std::wstring classic = L"Pad Paired Over Bluetooth Classic";
    const std::wstring le = L"Pad Paired Over Bluetooth LE";
    // In TwoPadsWithTheSameIds both entries read alike but for their number, so only the drives
    // tell which slot is behind which. In FivePads XInput's four users are taken by the default
    // pad and the first three added; the fifth is listed by DirectInput, ahead of the default
    // joystick because 0B74 is below 0F0F, and is expected to hear nothing when driven.
    return {
        {"VidWithoutHexDigits",
         {{2, ChildConfig(VBUS_PAD, 0x0000, 0x0B51, noDigits, L"VID_&PID_0B51")}},
         {Entry(kDirectInput0, kJoystickName), Entry(kXInput0, noDigits), Entry(kXInput1, kPadName)},
         {{kXInput0, 0, 100, 2, Rumble(0, 65535), true},
          {kXInput1, 100, 0, VBUS_DEFAULT_PAD_SLOT, Rumble(65535, 0), true}},
         {0, L"", true, L"HID\\VID_&PID_0B51&IG_00\\2"}},
        {"VidOfFiveHexDigits",
         {{2, ChildConfig(VBUS_PAD, 0x1234, 0x0B61, fiveDigits, L"VID_12345&PID_0B61")}},
         {Entry(kDirectInput0, kJoystickName), Entry(kXInput0, kPadName), Entry(kXInput1, fiveDigits)},
         {{kXInput1, 0, 100, 2, Rumble(0, 65535), true},
          {kXInput0, 100, 0, VBUS_DEFAULT_PAD_SLOT, Rumble(65535, 0), true}},
         {0, L"", true, L"HID\\VID_12345&PID_0B61&IG_00\\2"}},
        // Windows names a pad paired over Bluetooth by the service it is reached through, and
        // its ids by "VID&" and "PID&", each behind the digits that say where the id comes from.
        {"BluetoothClassicId",
         {{2, ChildConfig(VBUS_PAD, kVendor, 0x0B91, classic, L"{00001124-0000-1000-8000-00805f9b34fb}_VID&00021209_PID&0b91")}},
         {Entry(kDirectInput0, kJoystickName), Entry(kXInput0, kPadName), Entry(kXInput1, classic)},
         {{kXInput1, 100, 0, 2, Rumble(65535, 0), true},
          {kXInput0, 0, 100, VBUS_DEFAULT_PAD_SLOT, Rumble(0, 65535), true}},
         {0, L"", true, L"HID\\{00001124-0000-1000-8000-00805F9B34FB}_VID&00021209_PID&0B91&IG_00\\2"}},
        {"BluetoothLeId",
         {{2, ChildConfig(VBUS_PAD, kVendor, 0x0B92, le,
                          L"{00001812-0000-1000-8000-00805f9b34fb}_Dev_VID&021209_PID&0b92_REV&0509")}},
         {Entry(kDirectInput0, kJoystickName), Entry(kXInput0, kPadName), Entry(kXInput1, le)},
         {{kXInput1, 100, 0, 2, Rumble(65535, 0), true},
          {kXInput0, 0, 100, VBUS_DEFAULT_PAD_SLOT, Rumble(0, 65535), true}},
         {0, L"", true, L"HID\\{00001812-0000-1000-8000-00805F9B34FB}_DEV_VID&021209_PID&0B92_REV&0509&IG_00\\2"}},
        {"TwoPadsWithTheSameIds",
         {{2, ChildConfig(VBUS_PAD, 0x045E, 0x028E, L"Virtual XInput Pad")}},
         {Entry(kDirectInput0, kJoystickName), Entry(kXInput0, kPadName), Entry(kXInput1, kPadName)},
         {{kXInput1, 0, 100, 2, Rumble(0, 65535), true},
          {kXInput0, 100, 0, VBUS_DEFAULT_PAD_SLOT, Rumble(65535, 0), true}},
         {0, L"", true, L""}},
        {"FivePads",
         {{2, ChildConfig(VBUS_PAD, 0x045E, 0x0B71, L"Second Pad")},
          {3, ChildConfig(VBUS_PAD, 0x045E, 0x0B72, L"Third Pad")},
          {4, ChildConfig(VBUS_PAD, 0x045E, 0x0B73, L"Fourth Pad")},
          {5, ChildConfig(VBUS_PAD, 0x045E, 0x0B74, L"Fifth Pad")}},
         {Entry(kDirectInput0, L"Fifth Pad"), Entry(kDirectInput1, kJoystickName), Entry(kXInput0, kPadName),
          Entry(kXInput1, L"Second Pad"), Entry(kXInput2, L"Third Pad"), Entry(kXInput3, L"Fourth Pad")},
         {{kXInput3, 0, 100, 4, Rumble(0, 65535), true},
          {kDirectInput0, 3, 4, 5, Nothing(), true},
          {kXInput0, 100, 0, VBUS_DEFAULT_PAD_SLOT, Rumble(65535, 0), true}},
         {0, L"", true, L""}},
    };
}

// Each case drives a default controller after the odd one, to show that the trouble stays with the
// child that makes it.
std::vector<HostileCase> MisbehaviourCases()
{
    const std::wstring failingJoystick = L"Joystick Failing Every Output";
    // The speeds expected of this pad are 3 and 4 per cent of 65535, rounded down: 1966 and 2621.
    const std::wstring failingPad = L"Pad Failing Every Output";
    const std::wstring noConstantForce = L"Joystick Without Constant Force";
    // A single axis leaves a single direction, 9000 or 90 degrees, while the magnitude is still
    // the 500 that both sliders make together.
    const std::wstring oneAxis = L"Joystick With One Axis";
    return {
        {"EveryOutputFailsOnAJoystick",
         {{2, ChildConfig(VBUS_JOYSTICK, kVendor, 0x0B81, failingJoystick, L"", VBUS_FAIL_OUTPUT)}},
         {Entry(kDirectInput0, failingJoystick), Entry(kDirectInput1, kJoystickName), Entry(kXInput0, kPadName)},
         {{kDirectInput0, 3, 4, 2, FailedForce(500), false},
          {kDirectInput1, 3, 4, VBUS_DEFAULT_JOYSTICK_SLOT, Force(500, {14313, 0}), false}},
         {0, L"", true, L""}},
        {"EveryOutputFailsOnAPad",
         {{2, ChildConfig(VBUS_PAD, kVendor, 0x0B82, failingPad, L"", VBUS_FAIL_OUTPUT)}},
         {Entry(kDirectInput0, kJoystickName), Entry(kXInput0, kPadName), Entry(kXInput1, failingPad)},
         {{kXInput1, 3, 4, 2, FailedRumble(1966, 2621), true},
          {kXInput0, 0, 100, VBUS_DEFAULT_PAD_SLOT, Rumble(0, 65535), true}},
         {0, L"", true, L""}},
        {"ForceFeedbackWithoutConstantForce",
         {{2, ChildConfig(VBUS_JOYSTICK, kVendor, 0x0B83, noConstantForce, L"", VBUS_NO_CONSTANT_FORCE)}},
         {Entry(kDirectInput0, noConstantForce), Entry(kDirectInput1, kJoystickName), Entry(kXInput0, kPadName)},
         // A sine, the child's one effect: its magnitude runs from -10000 to 10000, onto which
         // Wine maps DirectInput's 0 to 10000, so 500 arrives as -9000.
         {{kDirectInput0, 3, 4, 2, PeriodicForce(-9000, 50, {14313, 0}), false},
          {kDirectInput1, 3, 4, VBUS_DEFAULT_JOYSTICK_SLOT, Force(500, {14313, 0}), false}},
         {0, L"", true, L""}},
        {"OneForceFeedbackAxis",
         {{2, ChildConfig(VBUS_JOYSTICK, kVendor, 0x0B84, oneAxis, L"", VBUS_ONE_FF_AXIS)}},
         {Entry(kDirectInput0, oneAxis), Entry(kDirectInput1, kJoystickName), Entry(kXInput0, kPadName)},
         {{kDirectInput0, 3, 4, 2, Force(500, {9000}), false},
          {kXInput0, 0, 100, VBUS_DEFAULT_PAD_SLOT, Rumble(0, 65535), true}},
         {0, L"", true, L""}},
    };
}

// The product key goes in; the other members come back from FindProductName and keep their first
// values when no device matches.
struct NameSearch {
    DWORD productKey;
    bool found;
    std::wstring name;
    bool terminated;
};

BOOL CALLBACK FindProductName(const DIDEVICEINSTANCEW* instance, void* context)
{
    auto* search = static_cast<NameSearch*>(context);
    // Only the first field of the GUID is compared, as it holds both ids. Of two devices with the
    // same ids, the first listed is taken.
    if (instance->guidProduct.Data1 != search->productKey)
        return DIENUM_CONTINUE;
    constexpr size_t kField = ARRAYSIZE(instance->tszProductName);
    // The search for the end is bounded by the field, because a name of 260 units has no NUL and
    // an unbounded one would read on past it.
    const size_t units = wcsnlen(instance->tszProductName, kField);
    search->found = true;
    search->name.assign(instance->tszProductName, units);
    // A count below the field's size means that a NUL was met: 259 units give true, 260 give
    // false.
    search->terminated = units < kField;
    return DIENUM_STOP;
}

// DirectInput's product name for a product, as this process's DirectInput hands it over.
bool HandedProductName(DWORD productKey, std::wstring* name, bool* terminated)
{
    // Returns false, with an empty name, both when DirectInput cannot be created and when it lists
    // no such product.
    IDirectInput8W* directInput = nullptr;
    NameSearch search = {productKey, false, L"", false};
    if (SUCCEEDED(DirectInput8Create(GetModuleHandleW(nullptr), DIRECTINPUT_VERSION, IID_IDirectInput8W,
                                     reinterpret_cast<void**>(&directInput), nullptr))) {
        directInput->EnumDevices(DI8DEVCLASS_GAMECTRL, FindProductName, &search, DIEDFL_ATTACHEDONLY);
        directInput->Release();
    }
    *name = search.name;
    *terminated = search.terminated;
    return search.found;
}

class HostileDeviceTest : public DeviceTest, public testing::WithParamInterface<HostileCase> {
protected:
    // Checks what the case takes for granted about the platform, apart from what the program makes
    // of it: when both this and the list fail, the cause may lie before the program. The checks do
    // not end the test, so the list is still compared.
    void ExpectHanded(const Handed& handed)
    {
        if (handed.productKey) {
            std::wstring name;
            bool terminated = false;
            EXPECT_TRUE(HandedProductName(handed.productKey, &name, &terminated))
                << "DirectInput lists no device of product key " << std::hex << handed.productKey;
            EXPECT_EQ(name, handed.productName) << "the product name that DirectInput hands over";
            EXPECT_EQ(terminated, handed.terminated) << "whether DirectInput's product name ends with a NUL";
        }
        if (!handed.pnpId.empty()) {
            std::vector<std::wstring> ids;
            EXPECT_TRUE(ListPnpIds(&ids)) << "WMI's Plug and Play entities cannot be walked";
            EXPECT_NE(std::find(ids.begin(), ids.end(), handed.pnpId), ids.end())
                << "WMI does not list the id " << testing::PrintToString(handed.pnpId) << " but "
                << testing::PrintToString(ids);
        }
    }

    // Chooses an entry, sets both sliders and checks the result twice: once as soon as it arrives,
    // and once after the program has handled each key, so that a wrong report that follows a right
    // one is caught.
    void DriveAndCheck(const Drive& drive)
    {
        SCOPED_TRACE(testing::PrintToString(std::wstring(drive.entry)) + " at " + std::to_string(drive.left) +
                     " and " + std::to_string(drive.right));
        ASSERT_NO_FATAL_FAILURE(Choose(drive.entry));
        // Choose has settled by now, so the silence sent to the controller chosen before lies
        // ahead of the mark. A mark taken earlier would count it as something another controller
        // heard.
        const UINT32 chosen = Mark();
        ASSERT_NO_FATAL_FAILURE(MoveSlider(IDC_LEFT_SLIDER, drive.left));
        ASSERT_NO_FATAL_FAILURE(MoveSlider(IDC_RIGHT_SLIDER, drive.right));
        const std::string what = "slot " + std::to_string(drive.slot) + " to hear " + drive.outcome.what;
        const testing::AssertionResult heard = WaitFor(
            what, [&] { return drive.outcome.holds(OfSlot(RecordsSince(chosen), drive.slot)); }, kReactionTimeoutMs);
        // Does not end the function, so the other controllers are still looked at when this one
        // heard the wrong thing.
        EXPECT_TRUE(heard) << "the controllers heard:\n"
                           << Describe(RecordsSince(chosen));

        // A report that comes late counts as much as one that came at once.
        ASSERT_TRUE(Settle());
        // Read once and used for both checks below, so that they judge the same records.
        const std::vector<VbusRecord> settled = RecordsSince(chosen);
        // Skipped when the first wait failed, as it would mostly report the same thing again.
        if (heard) {
            EXPECT_TRUE(drive.outcome.holds(OfSlot(settled, drive.slot)))
                << what << ", still so once the program had handled every key; the controllers heard:\n"
                << Describe(settled);
        }
        if (drive.alone) {
            std::vector<VbusRecord> others = settled;
            // Takes out the driven slot's records; whatever is left reached a controller that was
            // not chosen.
            others.erase(std::remove_if(others.begin(), others.end(),
                                        [&](const VbusRecord& r) { return r.slot == drive.slot; }),
                         others.end());
            EXPECT_TRUE(others.empty()) << "other controllers heard:\n"
                                        << Describe(others);
        }
    }
};

// Plugs the case's children, makes sure that the platform sees them, and only then opens the
// program, whose first scan is the one judged. Each entry named by the case is then driven, and
// the panel must still close.
TEST_P(HostileDeviceTest, TheScanEndsTheListIsSoundAndThePanelGoesOn)
{
    const HostileCase& hostile = GetParam();
    // Begins at 1 for the bus's default pad.
    DWORD pads = 1;
    for (const Plugged& child : hostile.children) {
        ASSERT_TRUE(Plug(child.slot, child.config));
        pads += child.config.kind == VBUS_PAD ? 1 : 0;
    }
    ASSERT_TRUE(WaitForControllers(2 + hostile.children.size()));
    // XInput has four users, so with FivePads, 1 + 4 pads, only four are waited for. Opening the
    // program before XInput answers for a pad could get that pad listed as a DirectInput entry.
    ASSERT_TRUE(WaitForXInputUsers(std::min<DWORD>(pads, XUSER_MAX_COUNT)));
    ExpectHanded(hostile.handed);

    ASSERT_NO_FATAL_FAILURE(Open());
    const testing::AssertionResult scanned = WaitForEntries(hostile.entries.size());
    EXPECT_TRUE(scanned);
    // Compared even when the number of entries was wrong, so that the failure shows what was
    // listed.
    EXPECT_EQ(ListTexts(), hostile.entries);
    // With entries absent or too many, the drives would look for ones that may not be there.
    if (!scanned)
        return;
    // A drive stops the test only when the panel could not be worked; a controller that heard the
    // wrong thing is noted, and the next drive still runs.
    for (const Drive& drive : hostile.drives)
        ASSERT_NO_FATAL_FAILURE(DriveAndCheck(drive));
    CloseWithEscape();
}

std::string CaseName(const testing::TestParamInfo<HostileCase>& info)
{
    // Becomes part of the test's name, so within one list each case needs a name of its own, made
    // of letters and digits.
    return info.param.name;
}

// The lists are built when the tests are registered, before any SetUp has run, so they must not
// ask the bus or the program for anything.
INSTANTIATE_TEST_SUITE_P(Names, HostileDeviceTest, testing::ValuesIn(NameCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Ids, HostileDeviceTest, testing::ValuesIn(IdCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Misbehaviour, HostileDeviceTest, testing::ValuesIn(MisbehaviourCases()), CaseName);

} // namespace
