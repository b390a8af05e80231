/* The bus's kinds of child: the PlayStation pads with the ids, product strings and report
 * lengths of the real ones, and the motors where the real pads' USB output reports keep
 * them. */
#include "bus_kinds.h"

static const VbusVendorReport dualShock4Reports[] = {
    {VBUS_OUTPUT_ITEM, VBUS_DUALSHOCK4_OUTPUT, 0x22, 31},
    {VBUS_FEATURE_ITEM, 0x02, 0x24, 36}, /* motion calibration */
    {VBUS_FEATURE_ITEM, 0x12, 0x27, 15}, /* pairing */
    {VBUS_FEATURE_ITEM, 0xa3, 0x25, 48}, /* firmware */
};

static const VbusVendorReport dualSenseReports[] = {
    {VBUS_OUTPUT_ITEM, VBUS_DUALSENSE_OUTPUT, 0x23, 47},
    {VBUS_FEATURE_ITEM, 0x05, 0x33, 40}, /* motion calibration */
    {VBUS_FEATURE_ITEM, 0x09, 0x24, 19}, /* pairing */
    {VBUS_FEATURE_ITEM, 0x20, 0x26, 63}, /* firmware */
};

/* The Edge's output report is longer; the rest is the DualSense's. */
static const VbusVendorReport dualSenseEdgeReports[] = {
    {VBUS_OUTPUT_ITEM, VBUS_DUALSENSE_OUTPUT, 0x23, 63},
    {VBUS_FEATURE_ITEM, 0x05, 0x33, 40},
    {VBUS_FEATURE_ITEM, 0x09, 0x24, 19},
    {VBUS_FEATURE_ITEM, 0x20, 0x26, 63},
};

static const VbusVendorReport dualShock4BluetoothReports[] = {
    {VBUS_INPUT_ITEM, VBUS_DUALSHOCK4_BLUETOOTH_REPORT, 0x21, 77},
    {VBUS_OUTPUT_ITEM, VBUS_DUALSHOCK4_BLUETOOTH_REPORT, 0x22, 77},
    {VBUS_FEATURE_ITEM, 0x05, 0x24, 40}, /* motion calibration */
};

/* Beside its full report the DualSense declares longer outputs, up to 547 bytes with the id. */
static const VbusVendorReport dualSenseBluetoothReports[] = {
    {VBUS_INPUT_ITEM, VBUS_DUALSENSE_BLUETOOTH_REPORT, 0x3b, 77},
    {VBUS_OUTPUT_ITEM, VBUS_DUALSENSE_BLUETOOTH_REPORT, 0x31, 77},
    {VBUS_OUTPUT_ITEM, 0x32, 0x32, 141},
    {VBUS_OUTPUT_ITEM, 0x33, 0x33, 205},
    {VBUS_OUTPUT_ITEM, 0x34, 0x34, 269},
    {VBUS_OUTPUT_ITEM, 0x35, 0x35, 333},
    {VBUS_OUTPUT_ITEM, 0x36, 0x36, 397},
    {VBUS_OUTPUT_ITEM, 0x37, 0x37, 461},
    {VBUS_OUTPUT_ITEM, 0x38, 0x38, 525},
    {VBUS_OUTPUT_ITEM, 0x39, 0x39, 546},
    {VBUS_FEATURE_ITEM, 0x05, 0x33, 40},
    {VBUS_FEATURE_ITEM, 0x09, 0x24, 19},
    {VBUS_FEATURE_ITEM, 0x20, 0x26, 63},
};

#define REPORTS(list) .reports = list, .reportCount = sizeof(list) / sizeof(list[0])

// One row a kind, its fields grouped by line: who it is, what it is, and how it is driven.
// clang-format off
const VbusKindRow vbusKinds[] = {
    {.kind = VBUS_JOYSTICK, .name = "joystick", .described = "joystick",
     .vendorId = 0x1209, .productId = 0x0f0f, .version = 0x0100, .product = L"Virtual Force Joystick",
     .shape = VBUS_SHAPE_JOYSTICK, .inputLength = 4},
    {.kind = VBUS_PAD, .name = "pad", .described = "pad",
     .vendorId = 0x045e, .productId = 0x028e, .version = 0x0100, .product = L"Virtual XInput Pad",
     .shape = VBUS_SHAPE_XINPUT_PAD, .inputLength = 13},
    {.kind = VBUS_DUALSHOCK4, .name = "dualshock4", .described = "DualShock 4",
     .vendorId = 0x054c, .productId = 0x09cc, .version = 0x0100, .product = L"Wireless Controller",
     .shape = VBUS_SHAPE_DUALSHOCK4, .inputLength = 64, REPORTS(dualShock4Reports),
     .motorReport = VBUS_DUALSHOCK4_OUTPUT, .weakAt = 4, .strongAt = 5, .motorFlags = 0x01},
    {.kind = VBUS_DUALSENSE, .name = "dualsense", .described = "DualSense",
     .vendorId = 0x054c, .productId = 0x0ce6, .version = 0x0100, .product = L"Wireless Controller",
     .shape = VBUS_SHAPE_DUALSENSE, .inputLength = 64, REPORTS(dualSenseReports),
     .motorReport = VBUS_DUALSENSE_OUTPUT, .weakAt = 3, .strongAt = 4, .motorFlags = 0x03},
    {.kind = VBUS_DUALSENSE_EDGE, .name = "dualsense-edge", .described = "DualSense Edge",
     .vendorId = 0x054c, .productId = 0x0df2, .version = 0x0100, .product = L"DualSense Edge Wireless Controller",
     .shape = VBUS_SHAPE_DUALSENSE, .inputLength = 64, REPORTS(dualSenseEdgeReports),
     .motorReport = VBUS_DUALSENSE_OUTPUT, .weakAt = 3, .strongAt = 4, .motorFlags = 0x03},
    /* Over Bluetooth both pads first send the DualShock 4's sticks and buttons alone. */
    {.kind = VBUS_DUALSHOCK4_BLUETOOTH, .name = "dualshock4-bluetooth", .described = "DualShock 4 over Bluetooth",
     .vendorId = 0x054c, .productId = 0x09cc, .version = 0x0100, .product = L"Wireless Controller",
     .bluetooth = 1, .shape = VBUS_SHAPE_DUALSHOCK4, .inputLength = 10, REPORTS(dualShock4BluetoothReports)},
    {.kind = VBUS_DUALSENSE_BLUETOOTH, .name = "dualsense-bluetooth", .described = "DualSense over Bluetooth",
     .vendorId = 0x054c, .productId = 0x0ce6, .version = 0x0100, .product = L"Wireless Controller",
     .bluetooth = 1, .shape = VBUS_SHAPE_DUALSHOCK4, .inputLength = 10, REPORTS(dualSenseBluetoothReports)},
};
// clang-format on

const UINT32 vbusKindCount = sizeof(vbusKinds) / sizeof(vbusKinds[0]);

const VbusKindRow *VbusKindOf(UINT32 kind)
{
    UINT32 i;
    for (i = 0; i < vbusKindCount; ++i) {
        if (vbusKinds[i].kind == kind)
            return &vbusKinds[i];
    }
    return NULL;
}
