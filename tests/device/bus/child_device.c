/* The bus's children: plugging and unplugging them, their Plug and Play requests, and
 * the HID minidriver requests that hidclass (through winehid or winexinput) sends them. */
#include "vbus.h"

#define BUS_PREFIX L"QUENDALVBUS\\"

static Child *ChildOf(DEVICE_OBJECT *device)
{
    return &bus.children[((ObjectExtension *)device->DeviceExtension)->slot];
}

NTSTATUS PlugChild(ULONG slot, const VbusChildConfig *config, BOOLEAN isDefault)
{
    Child *child = &bus.children[slot];
    DEVICE_OBJECT *device;
    UNICODE_STRING nameString;
    WCHAR name[64];
    NTSTATUS status;
    KIRQL irql;

    /* A child being removed keeps its slot until Plug and Play has let it go. */
    if (child->device)
        return STATUS_DEVICE_BUSY;
    _snwprintf(name, 64, L"\\Device\\QuendalVirtualBus#%lu&%lu", slot, ++child->generation);
    RtlInitUnicodeString(&nameString, name);
    status = IoCreateDevice(bus.fdo->DriverObject, sizeof(ObjectExtension), &nameString,
                            FILE_DEVICE_BUS_EXTENDER, 0, FALSE, &device);
    if (status != STATUS_SUCCESS)
        return status;
    ((ObjectExtension *)device->DeviceExtension)->role = ROLE_CHILD;
    ((ObjectExtension *)device->DeviceExtension)->slot = slot;

    KeAcquireSpinLock(&bus.lock, &irql);
    child->config = *config;
    /* A pad paired over Bluetooth Classic is named by the service it is reached through, and
     * its vendor by the digits that say the id comes from USB's list. */
    if (!child->config.deviceId[0] && VbusKindOf(config->kind)->bluetooth)
        _snwprintf(child->config.deviceId, VBUS_ID_UNITS,
                   L"{00001124-0000-1000-8000-00805f9b34fb}_VID&0002%04X_PID&%04X", config->vendorId,
                   config->productId);
    else if (!child->config.deviceId[0])
        _snwprintf(child->config.deviceId, VBUS_ID_UNITS, L"VID_%04X&PID_%04X", config->vendorId, config->productId);
    child->descriptorLength = BuildReportDescriptor(&child->config, child->descriptor);
    child->isDefault = isDefault;
    child->started = FALSE;
    child->inputCount = 0;
    child->device = device;
    child->plugged = TRUE;
    KeReleaseSpinLock(&bus.lock, irql);

    device->Flags &= ~DO_DEVICE_INITIALIZING;
    IoInvalidateDeviceRelations(bus.pdo, BusRelations);
    return STATUS_SUCCESS;
}

/* A child that is going fails every read at once, the one pending first, as a device that is
 * gone does. hidclass waits in a read for its device thread to end; Wine 10's thread instead
 * stops waiting when the device is removed and leaves its read behind, whose completion would
 * then reach the ended thread's stack: so the bus fails it before Plug and Play hears of the
 * unplug, while the thread still waits. */
static void StopChild(Child *child)
{
    LIST_ENTRY held;
    IRP *read;
    KIRQL irql;
    InitializeListHead(&held);
    KeAcquireSpinLock(&bus.lock, &irql);
    child->started = FALSE;
    child->inputCount = 0;
    read = child->pendingRead;
    child->pendingRead = NULL;
    child->holdsOutput = FALSE;
    child->heldCount = 0;
    while (!IsListEmpty(&child->heldOutputs))
        InsertTailList(&held, RemoveHeadList(&child->heldOutputs));
    KeReleaseSpinLock(&bus.lock, irql);
    if (read)
        CompleteRequest(read, STATUS_DELETE_PENDING, 0);
    while (!IsListEmpty(&held))
        CompleteRequest(CONTAINING_RECORD(RemoveHeadList(&held), IRP, Tail.Overlay.ListEntry), STATUS_DELETE_PENDING, 0);
}

NTSTATUS UnplugChild(ULONG slot)
{
    KIRQL irql;
    BOOLEAN was;

    if (slot >= VBUS_SLOTS)
        return STATUS_INVALID_PARAMETER;
    KeAcquireSpinLock(&bus.lock, &irql);
    was = bus.children[slot].plugged;
    bus.children[slot].plugged = FALSE;
    KeReleaseSpinLock(&bus.lock, irql);
    if (!was)
        return STATUS_NOT_FOUND;
    StopChild(&bus.children[slot]);
    IoInvalidateDeviceRelations(bus.pdo, BusRelations);
    return STATUS_SUCCESS;
}

static void CompleteRead(IRP *irp, const UINT8 *bytes, ULONG length)
{
    IO_STACK_LOCATION *stack = IoGetCurrentIrpStackLocation(irp);
    ULONG room = stack->Parameters.DeviceIoControl.OutputBufferLength;
    if (length > room)
        length = room;
    RtlCopyMemory(irp->UserBuffer, bytes, length);
    CompleteRequest(irp, STATUS_SUCCESS, length);
}

NTSTATUS SendInput(const VbusInput *input)
{
    Child *child;
    ULONG length = input->length > VBUS_REPORT_BYTES ? VBUS_REPORT_BYTES : input->length;
    KIRQL irql;
    IRP *read;

    if (input->slot >= VBUS_SLOTS)
        return STATUS_INVALID_PARAMETER;
    child = &bus.children[input->slot];
    KeAcquireSpinLock(&bus.lock, &irql);
    if (!child->started) {
        KeReleaseSpinLock(&bus.lock, irql);
        return STATUS_DEVICE_NOT_READY;
    }
    read = child->pendingRead;
    child->pendingRead = NULL;
    if (!read) {
        /* Nobody reads yet: the report waits, the oldest making way. */
        ULONG at = (child->inputFirst + child->inputCount) % VBUS_INPUT_QUEUE;
        if (child->inputCount == VBUS_INPUT_QUEUE)
            child->inputFirst = (child->inputFirst + 1) % VBUS_INPUT_QUEUE;
        else
            ++child->inputCount;
        RtlCopyMemory(child->inputs[at], input->bytes, length);
        child->inputLengths[at] = length;
    }
    KeReleaseSpinLock(&bus.lock, irql);
    if (read)
        CompleteRead(read, input->bytes, length);
    return STATUS_SUCCESS;
}

static NTSTATUS ReadReport(Child *child, IRP *irp)
{
    UINT8 bytes[VBUS_REPORT_BYTES];
    ULONG length = 0;
    BOOLEAN queued = FALSE;
    KIRQL irql;

    KeAcquireSpinLock(&bus.lock, &irql);
    if (!child->started) {
        KeReleaseSpinLock(&bus.lock, irql);
        return CompleteRequest(irp, STATUS_DELETE_PENDING, 0);
    }
    if (child->inputCount) {
        length = child->inputLengths[child->inputFirst];
        RtlCopyMemory(bytes, child->inputs[child->inputFirst], length);
        child->inputFirst = (child->inputFirst + 1) % VBUS_INPUT_QUEUE;
        --child->inputCount;
        queued = TRUE;
    } else {
        IoMarkIrpPending(irp);
        child->pendingRead = irp;
    }
    KeReleaseSpinLock(&bus.lock, irql);
    if (!queued)
        return STATUS_PENDING;
    CompleteRead(irp, bytes, length);
    return STATUS_SUCCESS;
}

/* What reached the child, kept for the tests; a failed report was received all the same. */
static void Record(Child *child, ULONG type, const HidXferPacket *packet, BOOLEAN failed)
{
    const LARGE_INTEGER now = KeQueryPerformanceCounter(NULL);
    ULONG length = packet->reportBufferLen;
    VbusRecord *record;
    KIRQL irql;

    KeAcquireSpinLock(&bus.lock, &irql);
    record = &bus.records[bus.nextSequence % VBUS_RECORDS];
    RtlZeroMemory(record, sizeof(*record));
    record->sequence = bus.nextSequence++;
    record->slot = (UINT32)(child - bus.children);
    record->type = type;
    record->length = length;
    record->failed = failed;
    record->time = now.QuadPart;
    RtlCopyMemory(record->bytes, packet->reportBuffer, length > VBUS_REPORT_BYTES ? VBUS_REPORT_BYTES : length);
    KeReleaseSpinLock(&bus.lock, irql);
}

NTSTATUS HoldOutput(ULONG slot)
{
    NTSTATUS status = STATUS_DEVICE_NOT_READY;
    KIRQL irql;
    if (slot >= VBUS_SLOTS)
        return STATUS_INVALID_PARAMETER;
    KeAcquireSpinLock(&bus.lock, &irql);
    if (bus.children[slot].plugged && bus.children[slot].started) {
        bus.children[slot].holdsOutput = TRUE;
        status = STATUS_SUCCESS;
    }
    KeReleaseSpinLock(&bus.lock, irql);
    return status;
}

/* The request is hidclass's own, which it built for the program's write: neither Wine 8's nor
 * Wine 10's hidclass sets a cancel routine on the program's request or passes its cancellation
 * on, so nothing cancels a held report, and it waits for the unplug. */
static BOOLEAN Hold(Child *child, IRP *irp)
{
    BOOLEAN holds;
    KIRQL irql;
    KeAcquireSpinLock(&bus.lock, &irql);
    holds = child->holdsOutput && child->started;
    if (holds) {
        IoMarkIrpPending(irp);
        InsertTailList(&child->heldOutputs, &irp->Tail.Overlay.ListEntry);
        ++child->heldCount;
    }
    KeReleaseSpinLock(&bus.lock, irql);
    return holds;
}

static NTSTATUS ReceiveReport(Child *child, IRP *irp, ULONG type)
{
    const HidXferPacket *packet = irp->UserBuffer;
    const BOOLEAN failed = type != VBUS_SET_FEATURE && (child->config.flags & VBUS_FAIL_OUTPUT);
    if (!packet || !packet->reportBuffer)
        return CompleteRequest(irp, STATUS_INVALID_USER_BUFFER, 0);
    Record(child, type, packet, failed);
    if (type != VBUS_SET_FEATURE && Hold(child, irp))
        return STATUS_PENDING;
    if (failed)
        return CompleteRequest(irp, STATUS_UNSUCCESSFUL, 0);
    return CompleteRequest(irp, STATUS_SUCCESS, packet->reportBufferLen);
}

static NTSTATUS GetFeature(Child *child, IRP *irp)
{
    HidXferPacket *packet = irp->UserBuffer;
    ULONG length;
    if (!packet || !packet->reportBuffer)
        return CompleteRequest(irp, STATUS_INVALID_USER_BUFFER, 0);
    length = AnswerFeature(&child->config, packet->reportId, packet->reportBuffer, packet->reportBufferLen);
    return CompleteRequest(irp, length ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER, length);
}

/* Reads before any input: every value at zero. */
static NTSTATUS GetInputReport(Child *child, IRP *irp)
{
    HidXferPacket *packet = irp->UserBuffer;
    ULONG length;
    if (!packet || !packet->reportBuffer)
        return CompleteRequest(irp, STATUS_INVALID_USER_BUFFER, 0);
    length = InputReportLength(&child->config, packet->reportId);
    if (!length)
        return CompleteRequest(irp, STATUS_INVALID_PARAMETER, 0);
    if (packet->reportBufferLen < length)
        return CompleteRequest(irp, STATUS_BUFFER_TOO_SMALL, 0);
    RtlZeroMemory(packet->reportBuffer, length);
    packet->reportBuffer[0] = packet->reportId;
    return CompleteRequest(irp, STATUS_SUCCESS, length);
}

/* The strings of a device's firmware. The product string is passed on as the device holds
 * it: a NUL inside it, or none at its end, as it stands. Wine 10's hidclass asks for the
 * serial number when it starts a device and fails the device without it; Wine 8's asks for
 * each string only when a program does. Each slot's serial number is its own, as two devices'
 * are: Wine 10 builds the instance ids of a device's collections from it. */
static NTSTATUS GetString(Child *child, IRP *irp, ULONG room)
{
    IO_STACK_LOCATION *stack = IoGetCurrentIrpStackLocation(irp);
    const ULONG id = (ULONG)(ULONG_PTR)stack->Parameters.DeviceIoControl.Type3InputBuffer & 0xffff;
    WCHAR serial[16];
    const WCHAR *text;
    ULONG units, bytes;

    switch (id) {
    case HID_STRING_ID_IPRODUCT:
        text = child->config.product;
        units = child->config.productLength;
        break;
    case HID_STRING_ID_IMANUFACTURER:
        text = L"Quendal";
        units = (ULONG)wcslen(text);
        break;
    case HID_STRING_ID_ISERIALNUMBER:
        _snwprintf(serial, 16, L"QV%06lu", (ULONG)(child - bus.children));
        text = serial;
        units = (ULONG)wcslen(text);
        break;
    default:
        return CompleteRequest(irp, STATUS_NOT_SUPPORTED, 0);
    }
    if (units * sizeof(WCHAR) > room)
        units = room / sizeof(WCHAR);
    bytes = units * sizeof(WCHAR);
    RtlCopyMemory(irp->UserBuffer, text, bytes);
    if (bytes + sizeof(WCHAR) <= room) {
        ((WCHAR *)irp->UserBuffer)[units] = 0;
        bytes += sizeof(WCHAR);
    }
    return CompleteRequest(irp, STATUS_SUCCESS, bytes);
}

static NTSTATUS Describe(Child *child, IRP *irp, ULONG room)
{
    HidDescriptor descriptor = {sizeof(HidDescriptor), 0x21, 0x0100, 0, 1, 0x22, (USHORT)child->descriptorLength};
    if (room < sizeof(descriptor))
        return CompleteRequest(irp, STATUS_BUFFER_TOO_SMALL, 0);
    RtlCopyMemory(irp->UserBuffer, &descriptor, sizeof(descriptor));
    return CompleteRequest(irp, STATUS_SUCCESS, sizeof(descriptor));
}

static NTSTATUS Attributes(Child *child, IRP *irp, ULONG room)
{
    HidDeviceAttributes attributes;
    if (room < sizeof(attributes))
        return CompleteRequest(irp, STATUS_BUFFER_TOO_SMALL, 0);
    RtlZeroMemory(&attributes, sizeof(attributes));
    attributes.Size = sizeof(attributes);
    attributes.VendorID = child->config.vendorId;
    attributes.ProductID = child->config.productId;
    attributes.VersionNumber = VbusKindOf(child->config.kind)->version;
    RtlCopyMemory(irp->UserBuffer, &attributes, sizeof(attributes));
    return CompleteRequest(irp, STATUS_SUCCESS, sizeof(attributes));
}

NTSTATUS ChildInternalIoctl(DEVICE_OBJECT *device, IRP *irp)
{
    IO_STACK_LOCATION *stack = IoGetCurrentIrpStackLocation(irp);
    const ULONG room = stack->Parameters.DeviceIoControl.OutputBufferLength;
    Child *child = ChildOf(device);

    switch (stack->Parameters.DeviceIoControl.IoControlCode) {
    case HID_GET_DEVICE_DESCRIPTOR:
        return Describe(child, irp, room);
    case HID_GET_REPORT_DESCRIPTOR:
        if (room < child->descriptorLength)
            return CompleteRequest(irp, STATUS_BUFFER_TOO_SMALL, 0);
        RtlCopyMemory(irp->UserBuffer, child->descriptor, child->descriptorLength);
        return CompleteRequest(irp, STATUS_SUCCESS, child->descriptorLength);
    case HID_GET_DEVICE_ATTRIBUTES:
        return Attributes(child, irp, room);
    case HID_GET_STRING:
        return GetString(child, irp, room);
    case HID_READ_REPORT:
        return ReadReport(child, irp);
    case HID_WRITE_REPORT:
        return ReceiveReport(child, irp, VBUS_WRITE_REPORT);
    case HID_SET_OUTPUT_REPORT:
        return ReceiveReport(child, irp, VBUS_OUTPUT_REPORT);
    case HID_SET_FEATURE:
        return ReceiveReport(child, irp, VBUS_SET_FEATURE);
    case HID_GET_FEATURE:
        return GetFeature(child, irp);
    case HID_GET_INPUT_REPORT:
        return GetInputReport(child, irp);
    case HID_ACTIVATE_DEVICE:
    case HID_DEACTIVATE_DEVICE:
        return CompleteRequest(irp, STATUS_SUCCESS, 0);
    }
    return CompleteRequest(irp, STATUS_NOT_SUPPORTED, 0);
}

/* Ids for the caller of a Plug and Play query, allocated as the query's answer: each part
 * ends with a NUL, and a list of ids (a multi-string) with one more. */
static WCHAR *Ids(const WCHAR *const *parts, ULONG count, BOOLEAN list)
{
    ULONG units = list ? 1 : 0, i, at = 0;
    WCHAR *ids;
    for (i = 0; i < count; ++i)
        units += (ULONG)wcslen(parts[i]) + 1;
    ids = ExAllocatePool(PagedPool, units * sizeof(WCHAR));
    if (!ids)
        return NULL;
    for (i = 0; i < count; ++i) {
        ULONG length = (ULONG)wcslen(parts[i]) + 1;
        RtlCopyMemory(ids + at, parts[i], length * sizeof(WCHAR));
        at += length;
    }
    if (list)
        ids[at] = 0;
    return ids;
}

static WCHAR *QueryId(Child *child, BUS_QUERY_ID_TYPE type)
{
    static const WCHAR *const padCompatible[] = {L"WINEBUS\\WINE_COMP_XINPUT", L"WINEBUS\\WINE_COMP_HID"};
    WCHAR text[VBUS_ID_UNITS + 16];
    const WCHAR *part = text;

    switch (type) {
    case BusQueryDeviceID:
    case BusQueryHardwareIDs:
        _snwprintf(text, VBUS_ID_UNITS + 16, L"%ls%ls", BUS_PREFIX, child->config.deviceId);
        return Ids(&part, 1, type == BusQueryHardwareIDs);
    case BusQueryInstanceID:
        _snwprintf(text, VBUS_ID_UNITS + 16, L"%lu", (ULONG)(child - bus.children));
        return Ids(&part, 1, FALSE);
    case BusQueryCompatibleIDs:
        /* Wine's XInput bus driver stacks on a pad, its HID minidriver on anything else. */
        if (VbusKindOf(child->config.kind)->shape == VBUS_SHAPE_XINPUT_PAD)
            return Ids(padCompatible, 2, TRUE);
        return Ids(padCompatible + 1, 1, TRUE);
    default:
        return NULL;
    }
}

/* Removed, and no longer reported: the slot is free again. */
static void ReleaseChild(Child *child)
{
    DEVICE_OBJECT *device = NULL;
    KIRQL irql;
    KeAcquireSpinLock(&bus.lock, &irql);
    if (!child->plugged) {
        device = child->device;
        child->device = NULL;
    }
    KeReleaseSpinLock(&bus.lock, irql);
    if (device)
        IoDeleteDevice(device);
}

NTSTATUS ChildPnp(DEVICE_OBJECT *device, IRP *irp)
{
    IO_STACK_LOCATION *stack = IoGetCurrentIrpStackLocation(irp);
    Child *child = ChildOf(device);
    DEVICE_CAPABILITIES *caps;
    DEVICE_RELATIONS *relations;
    WCHAR *ids;

    switch (stack->MinorFunction) {
    case IRP_MN_START_DEVICE:
        child->started = TRUE;
        return CompleteRequest(irp, STATUS_SUCCESS, 0);
    case IRP_MN_SURPRISE_REMOVAL:
    case IRP_MN_QUERY_REMOVE_DEVICE:
        StopChild(child);
        return CompleteRequest(irp, STATUS_SUCCESS, 0);
    case IRP_MN_REMOVE_DEVICE:
        StopChild(child);
        CompleteRequest(irp, STATUS_SUCCESS, 0);
        ReleaseChild(child);
        return STATUS_SUCCESS;
    case IRP_MN_QUERY_ID:
        ids = QueryId(child, stack->Parameters.QueryId.IdType);
        if (!ids)
            return CompleteRequest(irp, STATUS_NOT_SUPPORTED, 0);
        return CompleteRequest(irp, STATUS_SUCCESS, (ULONG_PTR)ids);
    case IRP_MN_QUERY_CAPABILITIES:
        caps = stack->Parameters.DeviceCapabilities.Capabilities;
        caps->Removable = 1;
        caps->SilentInstall = 1;
        caps->SurpriseRemovalOK = 1;
        return CompleteRequest(irp, STATUS_SUCCESS, 0);
    case IRP_MN_QUERY_DEVICE_RELATIONS:
        if (stack->Parameters.QueryDeviceRelations.Type != TargetDeviceRelation)
            break;
        relations = ExAllocatePool(PagedPool, sizeof(DEVICE_RELATIONS));
        if (!relations)
            return CompleteRequest(irp, STATUS_INSUFFICIENT_RESOURCES, 0);
        ObReferenceObject(device);
        relations->Count = 1;
        relations->Objects[0] = device;
        return CompleteRequest(irp, STATUS_SUCCESS, (ULONG_PTR)relations);
    }
    return CompleteRequest(irp, irp->IoStatus.Status, irp->IoStatus.Information);
}

/* The bus is going: its children go with it, whether reported or not. */
void DeleteAllChildren(void)
{
    ULONG slot;
    for (slot = 0; slot < VBUS_SLOTS; ++slot) {
        Child *child = &bus.children[slot];
        child->plugged = FALSE;
        StopChild(child);
        ReleaseChild(child);
    }
}
