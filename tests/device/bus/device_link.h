// A program's side of the virtual controller bus: plugging and unplugging its children,
// feeding them input, and reading what reached them, in the bus's bytes or a person's words.
#pragma once

#include "tests/device/bus/device_protocol.h"

#include <string>
#include <vector>

// The bus's control device; INVALID_HANDLE_VALUE while the bus is not installed or not
// started in this prefix.
HANDLE OpenBus();

VbusChildConfig DefaultChild(UINT32 kind);
// A child of the kind with these ids and product string, and the misbehaviour of the flags;
// an empty device id gives the kind's own form of the ids.
VbusChildConfig ChildConfig(UINT32 kind, UINT16 vendorId, UINT16 productId, const std::wstring& product,
                            const std::wstring& deviceId = L"", UINT32 flags = 0);
bool PlugChild(HANDLE bus, UINT32 slot, const VbusChildConfig& config);
bool UnplugChild(HANDLE bus, UINT32 slot);
// From now until it is unplugged, the child holds every output report unanswered.
bool HoldOutput(HANDLE bus, UINT32 slot);
bool ReadSlots(HANDLE bus, VbusSlots* slots);
bool SendInput(HANDLE bus, UINT32 slot, const std::vector<UINT8>& report);

// How many game controllers DirectInput lists in this process now: the bus's children are
// there for a program once it does.
size_t ControllersListed();
// The product name DirectInput gives the attached controller of these ids in this process;
// empty when none is listed. Wine names the USB ids it knows itself, and which ids it knows
// differs between its versions.
std::wstring ListedProductName(UINT16 vendorId, UINT16 productId);

// The records from sequence number `first` on; next is where the following read starts.
// False when the bus does not answer, or when it no longer holds all the records wanted: a
// gap is not an absence. Then error, when given, says which.
bool ReadRecords(HANDLE bus, UINT32 first, std::vector<VbusRecord>* records, UINT32* next,
                 std::string* error = nullptr);

// What a record says, decoded from the report layouts the bus gives its children.
struct PadRumble {
    UINT16 left;
    UINT16 right;
};
bool DecodePadRumble(const VbusRecord& record, PadRumble* rumble);

// A PlayStation pad's motors as its USB output report carries them, motors only: the report
// also holds the light bar, the player lights, the triggers' effects and the audio, each
// with flags that select it.
struct PlayStationRumble {
    UINT8 flags;    // the report's first byte after the id
    UINT8 strong;   // the left, low-frequency motor
    UINT8 weak;     // the right one
    bool othersSet; // a byte other than the id, the flags and the two motors is not zero
};
bool IsPlayStation(UINT32 kind);
// False for a report that is not the kind's USB output report (a pad over Bluetooth has none).
bool DecodePlayStationRumble(const VbusRecord& record, UINT32 kind, PlayStationRumble* rumble);

enum class JoystickReport {
    Other,
    DeviceControl,
    EffectOperation,
    SetEffect,
    SetEnvelope,
    SetConstantForce,
};
JoystickReport JoystickReportOf(const VbusRecord& record);

// Device Control: 1 enable actuators, 2 disable, 3 stop all effects, 4 reset, 5 pause,
// 6 continue. Effect Operation: 1 start, 2 start solo, 3 stop.
int ControlCommand(const VbusRecord& record);
int EffectCommand(const VbusRecord& record);
// The effect block that Effect Operation, Set Effect, Set Envelope or Set Constant Force
// concerns: the device's own number for one effect.
int EffectBlock(const VbusRecord& record);
INT16 ConstantForceMagnitude(const VbusRecord& record);
// The Set Effect report's directions in hundredths of a degree, one per axis it enables.
std::vector<UINT16> EffectDirections(const VbusRecord& record);
// The rest of the Set Effect report: 0xffff is an endless duration, 0xff no trigger button.
struct EffectParameters {
    UINT8 type; // the index of the effect's type among the device's types, from 1
    UINT16 duration;
    UINT16 triggerRepeat;
    UINT8 gainPercent;
    UINT8 triggerButton;
};
EffectParameters EffectParametersOf(const VbusRecord& record);

// One line a person can read, e.g. "pad: left 65535, right 0" or "DualSense: strong 255, weak 0".
std::string DescribeRecord(const VbusRecord& record, UINT32 kind);

// Wine keeps the device instance of every child ever plugged, and WMI lists them all: each
// scan then walks a list that grows with every child plugged before. Removes those of the
// slots that hold no child now.
void ForgetUnpluggedChildren(const VbusSlots& slots);
