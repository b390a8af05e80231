// PlayStation pads: Windows offers no force feedback for them, so their motors are set
// through the pad's own USB output report, written to its HID interface.
#pragma once

#include <windows.h>
#include <dinput.h>

// The longest output report this program writes, its id included.
constexpr USHORT kMaxPadReportLength = 64;

// A motor's byte for a slider position 0..100: 0 gives 0 and 100 gives 255, rounded to the
// nearest, halves up.
BYTE PadMotorSpeed(LRESULT position);

// Whether the pad of that product (Sony's vendor id) takes an output report of that length:
// the length that its USB interface declares. Over Bluetooth the pads declare longer ones.
bool IsPadReportOverUsb(WORD product, USHORT length);

// Fills report, length bytes, with the motor speeds for the two positions: the left drives
// the strong motor, the right the weak one. Takes a product and a length that
// IsPadReportOverUsb accepts.
void FormatPadReport(WORD product, USHORT length, LRESULT left, LRESULT right, BYTE* report);

// Drives the device's pad with the two positions. False when the device is no PlayStation pad
// on USB, or its pad could not be opened when its entry was first driven: the entry then takes
// the DirectInput steps, as any other controller's.
bool DrivePlayStationPad(IDirectInputDevice8W* device, LRESULT left, LRESULT right);

// Gives the pad a zero report when its last report ran a motor; nothing otherwise.
void SilencePad();

// Closes the pad's interface, after a zero report when the pad runs; the table still knows
// the pad.
void ClosePadInterface();
