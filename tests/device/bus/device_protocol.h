// What a test and the virtual controller bus say to each other: the bus's control device
// and its requests. Shared by the kernel driver (C) and the programs that drive it (C++),
// so only fixed-size types: a 32-bit test program talks to the same 64-bit driver.
#pragma once

// The driver has these from the kernel's headers.
#ifndef _NTDDK_
#include <windows.h>
#include <winioctl.h>
#endif

#define VBUS_CONTROL_PATH L"\\\\.\\QuendalVirtualBus"

#define VBUS_SLOTS 8
#define VBUS_REPORT_BYTES 64
#define VBUS_PRODUCT_UNITS 320
#define VBUS_ID_UNITS 96
// How many of the latest records the bus keeps.
#define VBUS_RECORDS 4096

// The bus starts with its default joystick in slot 0 and its default pad in slot 1.
#define VBUS_DEFAULT_JOYSTICK_SLOT 0
#define VBUS_DEFAULT_PAD_SLOT 1

enum VbusKind {
    VBUS_JOYSTICK = 1,
    VBUS_PAD = 2,
    // PlayStation pads, with the report ids and lengths of the real pads' HID interfaces. Over
    // USB: a DualShock 4 (its USB wireless adapter declares the same), a DualSense, and a
    // DualSense Edge, whose output report is longer.
    VBUS_DUALSHOCK4 = 3,
    VBUS_DUALSENSE = 4,
    VBUS_DUALSENSE_EDGE = 5,
    // The same pads paired over Bluetooth: a Bluetooth id, and the Bluetooth reports.
    VBUS_DUALSHOCK4_BLUETOOTH = 6,
    VBUS_DUALSENSE_BLUETOOTH = 7,
};

// The ids of the children's reports as their report descriptors number them. Inputs,
// outputs and features number their reports apart.
enum VbusJoystickReport {
    VBUS_JOYSTICK_INPUT = 1,
    // Its outputs, the PID reports.
    VBUS_DEVICE_CONTROL = 1,
    VBUS_EFFECT_OPERATION = 2,
    VBUS_SET_EFFECT = 3,
    VBUS_SET_ENVELOPE = 4,
    VBUS_SET_TYPE_SPECIFIC = 5, // a constant force's, or a periodic effect's on a device without one
};
enum VbusPadReport {
    VBUS_PAD_INPUT = 1,
    VBUS_WAVEFORM_FEATURE = 2,
    VBUS_INTENSITY_OUTPUT = 3, // both motors' speeds
};
enum VbusPlayStationReport {
    // The full input report over USB; over Bluetooth the basic one that a pad starts with.
    VBUS_PLAYSTATION_INPUT = 0x01,
    VBUS_DUALSHOCK4_OUTPUT = 0x05,           // 32 bytes: motors, light bar, flashing
    VBUS_DUALSENSE_OUTPUT = 0x02,            // 48 bytes, 64 on the Edge: motors, triggers, lights, audio
    VBUS_DUALSHOCK4_BLUETOOTH_REPORT = 0x11, // the full input, and the output, 78 bytes each
    VBUS_DUALSENSE_BLUETOOTH_REPORT = 0x31,  // likewise
};

// How a child misbehaves, as a driver of a badly made device would.
enum VbusFlags {
    VBUS_FAIL_OUTPUT = 0x1,       // every output report is answered with an error status
    VBUS_NO_CONSTANT_FORCE = 0x2, // force feedback, but the only effect type is a sine
    VBUS_ONE_FF_AXIS = 0x4,       // force feedback along X alone
};

typedef struct VbusChildConfig {
    UINT32 kind;
    // The kind's default device, as the bus starts with it; every field below is ignored.
    UINT32 useDefaults;
    UINT32 flags;
    UINT16 vendorId;
    UINT16 productId;
    // The product string, productLength units long; it may hold a NUL, or no NUL at all.
    UINT32 productLength;
    WCHAR product[VBUS_PRODUCT_UNITS];
    // The Plug and Play id behind the bus's name, "VID_1234&PID_5678" when empty.
    WCHAR deviceId[VBUS_ID_UNITS];
} VbusChildConfig;

typedef struct VbusPlug {
    UINT32 slot;
    VbusChildConfig config;
} VbusPlug;

typedef struct VbusSlotState {
    UINT32 plugged; // the bus reports the child
    UINT32 exists;  // its device object still exists (a removal may be under way)
    UINT32 started; // Plug and Play started it
    UINT32 kind;
    UINT32 isDefault; // plugged as its kind's default device
    UINT32 held;      // output reports it holds unanswered (VBUS_HOLD_OUTPUT)
} VbusSlotState;

typedef struct VbusSlots {
    VbusSlotState slots[VBUS_SLOTS];
} VbusSlots;

enum VbusRecordType {
    VBUS_OUTPUT_REPORT = 1, // IOCTL_HID_SET_OUTPUT_REPORT
    VBUS_WRITE_REPORT = 2,  // IOCTL_HID_WRITE_REPORT
    VBUS_SET_FEATURE = 3,   // IOCTL_HID_SET_FEATURE
};

// One report that reached a child. time is the performance counter when it arrived,
// comparable with QueryPerformanceCounter in any process of the same Wine server.
typedef struct VbusRecord {
    UINT32 sequence;
    UINT32 slot;
    UINT32 type;
    UINT32 length; // bytes of the report, its id first; at most VBUS_REPORT_BYTES kept
    UINT32 failed; // answered with an error status
    UINT32 reserved;
    INT64 time;
    UINT8 bytes[VBUS_REPORT_BYTES];
} VbusRecord;

// VBUS_READ_RECORDS takes the first sequence number wanted and answers with the records
// from there on that still are in the bus's memory, oldest first, behind this header.
// Records wanted but already overwritten are counted in dropped, and the records answered
// begin behind them.
typedef struct VbusRecordsHeader {
    UINT32 nextSequence; // the sequence number the next record will get
    UINT32 count;
    UINT32 dropped;
    UINT32 reserved; // keeps the records behind the header 8-byte aligned
} VbusRecordsHeader;

typedef struct VbusInput {
    UINT32 slot;
    UINT32 length;
    UINT8 bytes[VBUS_REPORT_BYTES];
} VbusInput;

#define VBUS_IOCTL(function) CTL_CODE(FILE_DEVICE_BUS_EXTENDER, 0x800 + (function), METHOD_BUFFERED, FILE_ANY_ACCESS)
#define VBUS_PLUG VBUS_IOCTL(1)         // in: VbusPlug
#define VBUS_UNPLUG VBUS_IOCTL(2)       // in: UINT32 slot
#define VBUS_SLOTS_STATE VBUS_IOCTL(3)  // out: VbusSlots
#define VBUS_READ_RECORDS VBUS_IOCTL(4) // in: UINT32 first sequence; out: header + records
#define VBUS_SEND_INPUT VBUS_IOCTL(5)   // in: VbusInput
// in: UINT32 slot. From then on the child answers none of its output reports, as a pad that
// stops taking them: each is recorded and held until the child is unplugged, then failed.
#define VBUS_HOLD_OUTPUT VBUS_IOCTL(6)
