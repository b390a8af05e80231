/* The virtual controller bus: a root-enumerated bus driver whose children are HID devices
 * that Wine's own HID stack (winehid, hidclass, winexinput) serves to DirectInput, XInput
 * and WMI. Everything that reaches a child is recorded for the tests to read. */
#pragma once

#include <ntddk.h>

#include "bus_kinds.h"

/* ntoskrnl's own formatter: it writes no NUL when the text fills the buffer. */
int __cdecl _snwprintf(WCHAR *buffer, size_t count, const WCHAR *format, ...);

/* The HID minidriver requests, as hidclass sends them to the device at the bottom of the
 * stack. MinGW's ddk/hidclass.h has wrong values, and there is no hidport.h. */
#define VBUS_HID_CTL(id) CTL_CODE(FILE_DEVICE_KEYBOARD, (id), METHOD_NEITHER, FILE_ANY_ACCESS)
#define VBUS_HID_IN_CTL(id) CTL_CODE(FILE_DEVICE_KEYBOARD, (id), METHOD_IN_DIRECT, FILE_ANY_ACCESS)
#define VBUS_HID_OUT_CTL(id) CTL_CODE(FILE_DEVICE_KEYBOARD, (id), METHOD_OUT_DIRECT, FILE_ANY_ACCESS)
#define HID_GET_DEVICE_DESCRIPTOR VBUS_HID_CTL(0)
#define HID_GET_REPORT_DESCRIPTOR VBUS_HID_CTL(1)
#define HID_READ_REPORT VBUS_HID_CTL(2)
#define HID_WRITE_REPORT VBUS_HID_CTL(3)
#define HID_GET_STRING VBUS_HID_CTL(4)
#define HID_ACTIVATE_DEVICE VBUS_HID_CTL(7)
#define HID_DEACTIVATE_DEVICE VBUS_HID_CTL(8)
#define HID_GET_DEVICE_ATTRIBUTES VBUS_HID_CTL(9)
#define HID_GET_FEATURE VBUS_HID_OUT_CTL(100)
#define HID_GET_INPUT_REPORT VBUS_HID_OUT_CTL(104)
#define HID_SET_FEATURE VBUS_HID_IN_CTL(100)
#define HID_SET_OUTPUT_REPORT VBUS_HID_IN_CTL(101)
#define HID_GET_INDEXED_STRING VBUS_HID_OUT_CTL(120)
#define HID_GET_PHYSICAL_DESCRIPTOR VBUS_HID_OUT_CTL(102)

/* Wine numbers the strings from 1 (manufacturer), where Windows uses 0x0e for the product. */
#define HID_STRING_ID_IMANUFACTURER 1
#define HID_STRING_ID_IPRODUCT 2
#define HID_STRING_ID_ISERIALNUMBER 3

#include <pshpack1.h>
typedef struct HidDescriptor {
    UCHAR bLength;
    UCHAR bDescriptorType;
    USHORT bcdHID;
    UCHAR bCountry;
    UCHAR bNumDescriptors;
    UCHAR bReportType;
    USHORT wReportLength;
} HidDescriptor;
#include <poppack.h>

typedef struct HidDeviceAttributes {
    ULONG Size;
    USHORT VendorID;
    USHORT ProductID;
    USHORT VersionNumber;
    USHORT Reserved[11];
} HidDeviceAttributes;

typedef struct HidXferPacket {
    PUCHAR reportBuffer;
    ULONG reportBufferLen;
    UCHAR reportId;
} HidXferPacket;

#define VBUS_INPUT_QUEUE 16
#define VBUS_DESCRIPTOR_BYTES 512

typedef struct Child {
    DEVICE_OBJECT *device; /* the PDO, or NULL */
    BOOLEAN plugged;
    BOOLEAN started;
    BOOLEAN isDefault;
    ULONG generation; /* makes each plug a new device object name */
    VbusChildConfig config;
    UCHAR descriptor[VBUS_DESCRIPTOR_BYTES];
    ULONG descriptorLength;
    IRP *pendingRead;
    BOOLEAN holdsOutput;
    LIST_ENTRY heldOutputs; /* through each IRP's Tail.Overlay.ListEntry */
    ULONG heldCount;
    UINT8 inputs[VBUS_INPUT_QUEUE][VBUS_REPORT_BYTES];
    ULONG inputLengths[VBUS_INPUT_QUEUE];
    ULONG inputFirst;
    ULONG inputCount;
} Child;

typedef struct Bus {
    KSPIN_LOCK lock;
    DEVICE_OBJECT *fdo;
    DEVICE_OBJECT *pdo; /* the root-enumerated device the bus's FDO sits on */
    DEVICE_OBJECT *control;
    Child children[VBUS_SLOTS];
    VbusRecord records[VBUS_RECORDS];
    ULONG nextSequence;
} Bus;

extern Bus bus;

/* The kind of each device object of this driver, first in its extension. */
enum ObjectRole {
    ROLE_FDO = 1,
    ROLE_CHILD = 2,
    ROLE_CONTROL = 3,
};
typedef struct ObjectExtension {
    ULONG role;
    ULONG slot;
} ObjectExtension;

/* bus_driver.c */
NTSTATUS CompleteRequest(IRP *irp, NTSTATUS status, ULONG_PTR information);
void DefaultConfig(ULONG kind, VbusChildConfig *config);

/* child_device.c */
NTSTATUS PlugChild(ULONG slot, const VbusChildConfig *config, BOOLEAN isDefault);
NTSTATUS UnplugChild(ULONG slot);
NTSTATUS SendInput(const VbusInput *input);
NTSTATUS HoldOutput(ULONG slot);
NTSTATUS ChildPnp(DEVICE_OBJECT *device, IRP *irp);
NTSTATUS ChildInternalIoctl(DEVICE_OBJECT *device, IRP *irp);
void DeleteAllChildren(void);

/* report_descriptors.c */
ULONG BuildReportDescriptor(const VbusChildConfig *config, UCHAR *buffer);
ULONG AnswerFeature(const VbusChildConfig *config, UCHAR reportId, UCHAR *buffer, ULONG length);
/* The length of an input report, its id first; 0 for one the child does not have. */
ULONG InputReportLength(const VbusChildConfig *config, UCHAR reportId);
