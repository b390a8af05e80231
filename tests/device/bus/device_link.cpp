// Requests to the virtual controller bus, and the reading of the reports it recorded.
#include "tests/device/bus/device_link.h"

#include "tests/device/bus/bus_kinds.h"

#include <cfgmgr32.h>
#include <dinput.h>
#include <setupapi.h>

#include <algorithm>
#include <cstdio>

namespace {

// Set Effect: id, block, type, duration (2), repeat interval (2), gain, button, enables.
constexpr UINT32 kSetEffectHeader = 10;

// The control calls to the bus all pass through here. The handle comes from OpenBus without
// FILE_FLAG_OVERLAPPED, so the call blocks until the bus completes the request.
bool Request(HANDLE bus, DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
             DWORD* returned = nullptr)
{
    // DeviceIoControl needs somewhere to put the byte count when it gets no OVERLAPPED, so this
    // local stands in even if the caller passed no `returned`.
    DWORD done = 0;
    const BOOL ok = DeviceIoControl(bus, code, const_cast<void*>(in), inSize, out, outSize, &done, nullptr);
    if (returned)
        *returned = done;
    return ok != FALSE;
}

// Joins two little-endian bytes: 0x34 at `at` and 0x12 behind it give 0x1234. Nothing is checked
// here, so `at + 1` must lie within the report and below VBUS_REPORT_BYTES.
UINT16 Word(const VbusRecord& record, UINT32 at)
{
    return static_cast<UINT16>(record.bytes[at] | (record.bytes[at + 1] << 8));
}

BOOL CALLBACK CountController(const DIDEVICEINSTANCEW*, void* count)
{
    ++*static_cast<size_t*>(count);
    return DIENUM_CONTINUE;
}

struct NameSearch {
    DWORD productKey; // guidProduct.Data1: product id << 16 | vendor id
    std::wstring name;
};

BOOL CALLBACK NoteProductName(const DIDEVICEINSTANCEW* instance, void* context)
{
    auto* search = static_cast<NameSearch*>(context);
    if (instance->guidProduct.Data1 != search->productKey)
        return DIENUM_CONTINUE;
    // wcsnlen stops at the array's end, so a name that fills the array without a terminator is
    // still read within bounds.
    search->name.assign(instance->tszProductName,
                        wcsnlen(instance->tszProductName, ARRAYSIZE(instance->tszProductName)));
    // The first match ends the enumeration; of several controllers with the same ids, the one
    // listed first gives the name.
    return DIENUM_STOP;
}

const char* ControlName(int command)
{
    // The order follows the usages 0x97 to 0x9c that DeviceControl puts in the report descriptor.
    // That array counts from 1, hence `command - 1`: 4 gives "reset", while 0 and 7 are unknown.
    static const char* const names[] = {"enable actuators", "disable actuators", "stop all effects",
                                        "reset", "pause", "continue"};
    return command >= 1 && command <= 6 ? names[command - 1] : "unknown command";
}

const char* EffectName(int command)
{
    // Same order as the usages 0x79 to 0x7b in the descriptor's EffectOperation. A report too
    // short to hold an operation arrives here as 0 and reads as unknown.
    static const char* const names[] = {"start", "start solo", "stop"};
    return command >= 1 && command <= 3 ? names[command - 1] : "unknown operation";
}

} // namespace

HANDLE OpenBus()
{
    return CreateFileW(VBUS_CONTROL_PATH, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
}

VbusChildConfig DefaultChild(UINT32 kind)
{
    VbusChildConfig config = {};
    config.kind = kind;
    config.useDefaults = 1;
    return config;
}

VbusChildConfig ChildConfig(UINT32 kind, UINT16 vendorId, UINT16 productId, const std::wstring& product,
                            const std::wstring& deviceId, UINT32 flags)
{
    // The zeroes matter: they leave an empty device id empty, and they terminate one that is
    // copied in below.
    VbusChildConfig config = {};
    config.kind = kind;
    config.flags = flags;
    config.vendorId = vendorId;
    config.productId = productId;
    // A product of 400 units is cut to 320. It may fill the whole array with no NUL, so the length
    // travels beside it.
    config.productLength = static_cast<UINT32>(std::min<size_t>(product.size(), VBUS_PRODUCT_UNITS));
    std::copy_n(product.begin(), config.productLength, config.product);
    // At most 95 units are copied, which keeps the last one as the terminating NUL.
    std::copy_n(deviceId.begin(), std::min<size_t>(deviceId.size(), VBUS_ID_UNITS - 1), config.deviceId);
    return config;
}

bool PlugChild(HANDLE bus, UINT32 slot, const VbusChildConfig& config)
{
    VbusPlug plug = {slot, config};
    return Request(bus, VBUS_PLUG, &plug, sizeof(plug), nullptr, 0);
}

bool UnplugChild(HANDLE bus, UINT32 slot)
{
    return Request(bus, VBUS_UNPLUG, &slot, sizeof(slot), nullptr, 0);
}

bool HoldOutput(HANDLE bus, UINT32 slot)
{
    return Request(bus, VBUS_HOLD_OUTPUT, &slot, sizeof(slot), nullptr, 0);
}

bool ReadSlots(HANDLE bus, VbusSlots* slots)
{
    return Request(bus, VBUS_SLOTS_STATE, nullptr, 0, slots, sizeof(*slots));
}

bool SendInput(HANDLE bus, UINT32 slot, const std::vector<UINT8>& report)
{
    VbusInput input = {};
    input.slot = slot;
    // A longer report is cut to the 64 bytes the request can carry, and `length` gives the cut
    // size. Behind a shorter one the bytes stay zero.
    input.length = static_cast<UINT32>(report.size() < VBUS_REPORT_BYTES ? report.size() : VBUS_REPORT_BYTES);
    for (UINT32 i = 0; i < input.length; ++i)
        input.bytes[i] = report[i];
    return Request(bus, VBUS_SEND_INPUT, &input, sizeof(input), nullptr, 0);
}

size_t ControllersListed()
{
    IDirectInput8W* directInput = nullptr;
    size_t count = 0;
    // If DirectInput cannot be created the count stays 0, so a 0 does not prove that no controller
    // is attached.
    if (SUCCEEDED(DirectInput8Create(GetModuleHandleW(nullptr), DIRECTINPUT_VERSION, IID_IDirectInput8W,
                                     reinterpret_cast<void**>(&directInput), nullptr))) {
        directInput->EnumDevices(DI8DEVCLASS_GAMECTRL, CountController, &count, DIEDFL_ATTACHEDONLY);
        directInput->Release();
    }
    return count;
}

std::wstring ListedProductName(UINT16 vendorId, UINT16 productId)
{
    IDirectInput8W* directInput = nullptr;
    // MAKELONG takes the low word first: vendor 0x1234 and product 0x5678 give 0x56781234, the
    // form NoteProductName compares with.
    NameSearch search = {MAKELONG(vendorId, productId), L""};
    if (SUCCEEDED(DirectInput8Create(GetModuleHandleW(nullptr), DIRECTINPUT_VERSION, IID_IDirectInput8W,
                                     reinterpret_cast<void**>(&directInput), nullptr))) {
        directInput->EnumDevices(DI8DEVCLASS_GAMECTRL, NoteProductName, &search, DIEDFL_ATTACHEDONLY);
        directInput->Release();
    }
    return search.name;
}

bool ReadRecords(HANDLE bus, UINT32 first, std::vector<VbusRecord>* records, UINT32* next, std::string* error)
{
    constexpr UINT32 kBatch = 256;
    // Room for the 16-byte header and 256 records of 96 bytes, 24592 bytes in all. Longer
    // histories take several rounds of the loop below.
    std::vector<BYTE> buffer(sizeof(VbusRecordsHeader) + kBatch * sizeof(VbusRecord));
    records->clear();
    for (;;) {
        DWORD returned = 0;
        if (!Request(bus, VBUS_READ_RECORDS, &first, sizeof(first), buffer.data(),
                     static_cast<DWORD>(buffer.size()), &returned) ||
            returned < sizeof(VbusRecordsHeader)) {
            if (error)
                *error = "the bus did not answer a read of its records (error " + std::to_string(GetLastError()) + ")";
            return false;
        }
        const auto* header = reinterpret_cast<const VbusRecordsHeader*>(buffer.data());
        // Checked for each batch, since the bus may overwrite records between two requests. On
        // failure `records` and `next` can already hold the results of earlier batches, so a
        // caller must disregard both.
        if (header->dropped) {
            if (error)
                *error = "the bus dropped " + std::to_string(header->dropped) + " records from number " +
                         std::to_string(first) + " on before they were read: it keeps the last " +
                         std::to_string(VBUS_RECORDS);
            return false;
        }
        const auto* batch = reinterpret_cast<const VbusRecord*>(header + 1);
        records->insert(records->end(), batch, batch + header->count);
        *next = header->nextSequence;
        // With nextSequence 300 and a batch of 0 to 255, 256 is below 300 and the loop asks again
        // from 256; a batch ending at 299 finishes it. The count is tested first because back()
        // must not be called on an empty vector.
        if (header->count == 0 || records->back().sequence + 1 >= header->nextSequence)
            return true;
        first = records->back().sequence + 1;
    }
}

bool DecodePadRumble(const VbusRecord& record, PadRumble* rumble)
{
    // Programs can send output by either request, so both count. A feature report is refused
    // before its id is looked at, because features have a numbering of their own.
    if (record.type != VBUS_OUTPUT_REPORT && record.type != VBUS_WRITE_REPORT)
        return false;
    // The id and two 16-bit speeds make 5 bytes: 03 ff ff 00 00 is left 65535, right 0. The left
    // motor comes first because Pad declares its controller first.
    if (record.length < 5 || record.bytes[0] != VBUS_INTENSITY_OUTPUT)
        return false;
    *rumble = {Word(record, 1), Word(record, 3)};
    return true;
}

bool IsPlayStation(UINT32 kind)
{
    const VbusKindRow* row = VbusKindOf(kind);
    return row && (row->shape == VBUS_SHAPE_DUALSHOCK4 || row->shape == VBUS_SHAPE_DUALSENSE);
}

bool DecodePlayStationRumble(const VbusRecord& record, UINT32 kind, PlayStationRumble* rumble)
{
    const VbusKindRow* row = VbusKindOf(kind);
    // A kind whose row has no motorReport has nothing to decode.
    if (!row || !row->motorReport || record.type == VBUS_SET_FEATURE)
        return false;
    if (record.bytes[0] != row->motorReport || record.length <= row->strongAt)
        return false;
    // `length` is the size of the report as sent and may exceed what was kept: for 78 bytes the
    // scan below must end at index 63.
    const UINT32 kept = record.length < VBUS_REPORT_BYTES ? record.length : VBUS_REPORT_BYTES;
    *rumble = {record.bytes[1], record.bytes[row->strongAt], record.bytes[row->weakAt], false};
    // Starts behind the id and the flags, so unusual flags alone do not set othersSet.
    for (UINT32 at = 2; at < kept; ++at) {
        if (at != row->strongAt && at != row->weakAt && record.bytes[at] != 0)
            rumble->othersSet = true;
    }
    return true;
}

JoystickReport JoystickReportOf(const VbusRecord& record)
{
    // Callers read byte 1 once they have the kind, so a report of the id alone counts as Other.
    if (record.type == VBUS_SET_FEATURE || record.length < 2)
        return JoystickReport::Other;
    switch (record.bytes[0]) {
    case VBUS_DEVICE_CONTROL: return JoystickReport::DeviceControl;
    case VBUS_EFFECT_OPERATION: return JoystickReport::EffectOperation;
    case VBUS_SET_EFFECT: return JoystickReport::SetEffect;
    case VBUS_SET_ENVELOPE: return JoystickReport::SetEnvelope;
    case VBUS_SET_TYPE_SPECIFIC: return JoystickReport::SetConstantForce;
    }
    return JoystickReport::Other;
}

int ControlCommand(const VbusRecord& record)
{
    // Meaningful only after JoystickReportOf has said DeviceControl; in the other joystick output
    // reports this byte is the effect block.
    return record.bytes[1];
}

int EffectCommand(const VbusRecord& record)
{
    return record.length >= 3 ? record.bytes[2] : 0;
}

int EffectBlock(const VbusRecord& record)
{
    return record.bytes[1];
}

INT16 ConstantForceMagnitude(const VbusRecord& record)
{
    // The magnitude lies behind the id and the block. The cast restores its sign: f0 d8 is 0xd8f0,
    // or -10000. A report that is too short also gives 0.
    return record.length >= 4 ? static_cast<INT16>(Word(record, 2)) : 0;
}

std::vector<UINT16> EffectDirections(const VbusRecord& record)
{
    std::vector<UINT16> directions;
    const UINT32 length = record.length < VBUS_REPORT_BYTES ? record.length : VBUS_REPORT_BYTES;
    // A two-axis report has 14 bytes and gives the words at 10 and 12; a one-axis report has 12
    // and gives one. An odd byte at the end is left out.
    for (UINT32 at = kSetEffectHeader; at + 1 < length; at += 2)
        directions.push_back(Word(record, at));
    return directions;
}

EffectParameters EffectParametersOf(const VbusRecord& record)
{
    // These offsets mirror the field order of SetEffect in the report descriptors, so a field
    // moved there must move here too. The length is not looked at: pass only complete Set Effect
    // records.
    return {record.bytes[2], Word(record, 3), Word(record, 5), record.bytes[7], record.bytes[8]};
}

namespace {

// What a report says, after the word for its kind.
std::string PlayStationDetail(const VbusRecord& record, const VbusKindRow& row)
{
    char detail[128];
    PlayStationRumble rumble = {};
    if (!DecodePlayStationRumble(record, row.kind, &rumble)) {
        std::snprintf(detail, sizeof(detail), "report 0x%02x of %u bytes", record.bytes[0], record.length);
        return detail;
    }
    char flags[32] = "";
    // Flags are shown only when they differ from the ones the kind's row lists for its motors.
    if (rumble.flags != row.motorFlags)
        std::snprintf(flags, sizeof(flags), ", flags 0x%02x", rumble.flags);
    std::snprintf(detail, sizeof(detail), "strong %u, weak %u%s%s", rumble.strong, rumble.weak, flags,
                  rumble.othersSet ? ", other bytes set" : "");
    return detail;
}

std::string ReportOfBytes(const VbusRecord& record)
{
    return "report " + std::to_string(record.bytes[0]) + " of " + std::to_string(record.length) + " bytes";
}

std::string PadDetail(const VbusRecord& record)
{
    PadRumble rumble = {};
    if (!DecodePadRumble(record, &rumble))
        return ReportOfBytes(record);
    return "left " + std::to_string(rumble.left) + ", right " + std::to_string(rumble.right);
}

std::string JoystickDetail(const VbusRecord& record)
{
    switch (JoystickReportOf(record)) {
    case JoystickReport::DeviceControl:
        return std::string("device ") + ControlName(ControlCommand(record));
    case JoystickReport::EffectOperation:
        return std::string("effect ") + EffectName(EffectCommand(record));
    case JoystickReport::SetConstantForce:
        return "constant force " + std::to_string(ConstantForceMagnitude(record));
    case JoystickReport::SetEffect: {
        const std::vector<UINT16> directions = EffectDirections(record);
        char detail[64];
        // Only the first axis is shown: 9000 reads as 90.00. The two escaped bytes are the degree
        // sign in UTF-8.
        std::snprintf(detail, sizeof(detail), "direction %.2f\xC2\xB0", directions.empty() ? 0.0 : directions[0] / 100.0);
        return detail;
    }
    case JoystickReport::SetEnvelope:
        return "envelope";
    default:
        return ReportOfBytes(record);
    }
}

} // namespace

std::string DescribeRecord(const VbusRecord& record, UINT32 kind)
{
    const VbusKindRow* row = VbusKindOf(kind);
    if (!row)
        return "kind " + std::to_string(kind) + ": " + ReportOfBytes(record);
    std::string line = std::string(row->described) + ": ";
    if (IsPlayStation(kind))
        line += PlayStationDetail(record, *row);
    else if (row->shape == VBUS_SHAPE_XINPUT_PAD)
        line += PadDetail(record);
    else
        line += JoystickDetail(record);
    return line + (record.failed ? " (answered with an error)" : "");
}

namespace {

// The device instances that a child of this slot leaves behind: the bus's own, and Wine's HID
// and XInput ones stacked on it, each numbered by the slot.
bool IsInstanceOfSlot(const std::wstring& id, UINT32 slot)
{
    // The backslash keeps the match to a whole number: slot 1 looks for "\1" at the end, which an
    // id ending in "\11" does not have.
    const std::wstring number = L"\\" + std::to_wstring(slot);
    if (id.size() <= number.size() || id.compare(id.size() - number.size(), number.size(), number) != 0)
        return false;
    for (const wchar_t* enumerator : {L"QUENDALVBUS\\", L"HID\\", L"WINEXINPUT\\"}) {
        if (id.rfind(enumerator, 0) == 0)
            return true;
    }
    return false;
}

} // namespace

void ForgetUnpluggedChildren(const VbusSlots& slots)
{
    // Without DIGCF_PRESENT the set also includes devices that are no longer there, which are the
    // ones wanted here.
    HDEVINFO set = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES);
    if (set == INVALID_HANDLE_VALUE)
        return;
    SP_DEVINFO_DATA device = {};
    // SetupDiEnumDeviceInfo fails unless the size is filled in beforehand.
    device.cbSize = sizeof(device);
    wchar_t id[MAX_DEVICE_ID_LEN];
    for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &device); ++index) {
        if (!SetupDiGetDeviceInstanceIdW(set, &device, id, MAX_DEVICE_ID_LEN, nullptr))
            continue;
        for (UINT32 slot = 0; slot < VBUS_SLOTS; ++slot) {
            // Goes by `exists` rather than `plugged`, so a child whose removal is still under way
            // keeps its instances. The states are the caller's snapshot: a child plugged after it
            // was taken would look absent.
            if (!slots.slots[slot].exists && IsInstanceOfSlot(id, slot)) {
                SetupDiRemoveDevice(set, &device);
                break;
            }
        }
    }
    SetupDiDestroyDeviceInfoList(set);
}
