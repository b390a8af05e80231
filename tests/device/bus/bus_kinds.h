/* Each kind of child that the bus plugs, described in one row: the driver builds the child's
 * ids, strings and report descriptor from it, vbus_tool names the kind by it, and the tests
 * read what reached a child by it. C, for the driver and the programs alike. */
#pragma once

#include "device_protocol.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Which report descriptor the driver writes for the kind. */
enum VbusShape {
    /* X and Y, eight buttons, and the PID reports of a constant force: Wine's DirectInput
     * drives its force feedback. */
    VBUS_SHAPE_JOYSTICK = 1,
    /* XInput's axes and 16 buttons, and two haptics controllers: Wine stacks its XInput
     * driver on it, and XInput drives its motors. */
    VBUS_SHAPE_XINPUT_PAD = 2,
    /* A DualShock 4's sticks and buttons in input report 1, then vendor-defined bytes up to
     * the row's input length and in the row's reports. */
    VBUS_SHAPE_DUALSHOCK4 = 3,
    /* A DualSense's sticks, triggers and buttons in input report 1, the same. */
    VBUS_SHAPE_DUALSENSE = 4,
};

/* HID's main items, as a report descriptor tags them. */
enum VbusMainItem {
    VBUS_INPUT_ITEM = 0x80,
    VBUS_OUTPUT_ITEM = 0x90,
    VBUS_FEATURE_ITEM = 0xb0,
};

/* One report of vendor-defined bytes: its main item, its id, its usage, how many bytes follow
 * the id. */
typedef struct VbusVendorReport {
    UINT8 item;
    UINT8 id;
    UINT8 usage;
    UINT16 count;
} VbusVendorReport;

typedef struct VbusKindRow {
    UINT32 kind;
    const char *name;      /* vbus_tool's word for it */
    const char *described; /* the first word of a line about one of its reports */
    /* The ids and the product string of the kind's default device, as the bus plugs it. */
    UINT16 vendorId;
    UINT16 productId;
    UINT16 version;
    const WCHAR *product;
    /* A Bluetooth Classic form of its Plug and Play id, which a child of the kind keeps
     * when given no id of its own. */
    UINT8 bluetooth;
    UINT32 shape;
    /* Input report 1's length, its id included: 4 for the joystick, 13 for the XInput pad,
     * which is what they declare; for a PlayStation shape the length its bytes fill. */
    UINT16 inputLength;
    const VbusVendorReport *reports;
    UINT32 reportCount;
    /* The output report that carries the motors (0: none that the bus decodes), where in it
     * the weak and the strong motor are, and its first byte when it selects the motors
     * alone. */
    UINT8 motorReport;
    UINT8 weakAt;
    UINT8 strongAt;
    UINT8 motorFlags;
} VbusKindRow;

extern const VbusKindRow vbusKinds[];
extern const UINT32 vbusKindCount;

/* The kind's row; NULL for a kind the bus does not have. */
const VbusKindRow *VbusKindOf(UINT32 kind);

#ifdef __cplusplus
}
#endif
