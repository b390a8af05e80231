/* The bus itself: the driver's entry, the bus's function device on its root-enumerated
 * device, and the control device through which tests plug, unplug and listen. */
#include "vbus.h"

/* Serves three sorts of device with one set of dispatch routines, which tell them apart by the
   role in the device extension. DriverEntry readies the lock and the lists, AddDevice builds the
   function and control devices, and the start request plugs a default joystick and pad. A plug or
   unplug request changes a slot and has Plug and Play ask for the bus relations again, which
   ReportChildren answers from the slots. All of it shares the global bus, whose spin lock covers
   the copying of slots and records. Removal takes the children down first, then the bus's own
   devices. */
Bus bus;

NTSTATUS DriverEntry(DRIVER_OBJECT *driver, UNICODE_STRING *registryPath);

/* The status is returned from the argument, not read back from the request, which may be freed
   once IoCompleteRequest has run. Callers must not touch the request afterwards either. */
NTSTATUS CompleteRequest(IRP *irp, NTSTATUS status, ULONG_PTR information)
{
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

/* Capacity counts the NUL and must be at least 1. With capacity 4, "ABCDE" becomes "ABC" and a
   NUL. */
static void CopyText(WCHAR *to, ULONG capacity, const WCHAR *from)
{
    ULONG i;
    for (i = 0; i + 1 < capacity && from[i]; ++i)
        to[i] = from[i];
    to[i] = 0;
}

/* The kind must be one that VbusKindOf knows, since its row is used unchecked; Plug tests this
   first. The zeroed deviceId makes PlugChild derive an id from the vendor and product. */
void DefaultConfig(ULONG kind, VbusChildConfig *config)
{
    const VbusKindRow *row = VbusKindOf(kind);
    RtlZeroMemory(config, sizeof(*config));
    config->kind = kind;
    config->vendorId = row->vendorId;
    config->productId = row->productId;
    CopyText(config->product, VBUS_PRODUCT_UNITS, row->product);
    config->productLength = (UINT32)wcslen(config->product);
}

/* Skipping the stack location hands the root device this driver's own parameters, with no
   completion routine, so the request is out of reach after the call. */
static NTSTATUS ForwardToRoot(IRP *irp)
{
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(bus.pdo, irp);
}

/* An unplugged child keeps its device until Plug and Play removes it, so both fields are needed to
   count a child as present. */
static ULONG PluggedCount(void)
{
    ULONG slot, count = 0;
    for (slot = 0; slot < VBUS_SLOTS; ++slot)
        count += bus.children[slot].plugged && bus.children[slot].device;
    return count;
}

/* The children that the bus reports now, each with a reference for the caller. */
static NTSTATUS ReportChildren(IRP *irp)
{
    /* Sized for every slot before the lock is taken, so the count cannot outgrow it. */
    DEVICE_RELATIONS *relations =
        ExAllocatePool(PagedPool, sizeof(DEVICE_RELATIONS) + VBUS_SLOTS * sizeof(DEVICE_OBJECT *));
    KIRQL irql;
    ULONG slot;

    if (!relations)
        return STATUS_INSUFFICIENT_RESOURCES;
    relations->Count = 0;
    KeAcquireSpinLock(&bus.lock, &irql);
    for (slot = 0; slot < VBUS_SLOTS; ++slot) {
        Child *child = &bus.children[slot];
        if (!child->plugged || !child->device)
            continue;
        /* Plug and Play drops this reference when it is done with the list. */
        ObReferenceObject(child->device);
        relations->Objects[relations->Count++] = child->device;
    }
    KeReleaseSpinLock(&bus.lock, irql);
    irp->IoStatus.Information = (ULONG_PTR)relations;
    return STATUS_SUCCESS;
}

static NTSTATUS BusPnp(IRP *irp)
{
    IO_STACK_LOCATION *stack = IoGetCurrentIrpStackLocation(irp);
    NTSTATUS status;

    switch (stack->MinorFunction) {
    case IRP_MN_START_DEVICE:
        irp->IoStatus.Status = STATUS_SUCCESS;
        /* Defaults are plugged only into an empty bus, so a later start leaves children already
           plugged as they are. */
        if (!PluggedCount()) {
            VbusChildConfig config;
            DefaultConfig(VBUS_JOYSTICK, &config);
            PlugChild(VBUS_DEFAULT_JOYSTICK_SLOT, &config, TRUE);
            DefaultConfig(VBUS_PAD, &config);
            PlugChild(VBUS_DEFAULT_PAD_SLOT, &config, TRUE);
        }
        break;
    case IRP_MN_QUERY_DEVICE_RELATIONS:
        if (stack->Parameters.QueryDeviceRelations.Type != BusRelations)
            break;
        status = ReportChildren(irp);
        /* A failure ends here; a success goes on down to the root device with the list in
           Information. */
        if (status != STATUS_SUCCESS)
            return CompleteRequest(irp, status, 0);
        irp->IoStatus.Status = STATUS_SUCCESS;
        break;
    case IRP_MN_REMOVE_DEVICE:
        DeleteAllChildren();
        /* The result is kept now because the root device owns the request from here on, while the
           teardown below still has to run. */
        status = ForwardToRoot(irp);
        IoDetachDevice(bus.pdo);
        if (bus.control) {
            UNICODE_STRING link;
            RtlInitUnicodeString(&link, L"\\??\\QuendalVirtualBus");
            IoDeleteSymbolicLink(&link);
            IoDeleteDevice(bus.control);
            bus.control = NULL;
        }
        IoDeleteDevice(bus.fdo);
        /* AddDevice takes a non-NULL fdo to mean that a bus exists, so clearing it lets a new one
           be added. */
        bus.fdo = NULL;
        return status;
    case IRP_MN_QUERY_REMOVE_DEVICE:
    case IRP_MN_SURPRISE_REMOVAL:
    case IRP_MN_CANCEL_REMOVE_DEVICE:
    case IRP_MN_STOP_DEVICE:
        irp->IoStatus.Status = STATUS_SUCCESS;
        break;
    }
    return ForwardToRoot(irp);
}

static NTSTATUS ReadRecords(IRP *irp, ULONG inLength, ULONG outLength)
{
    VbusRecordsHeader *header = irp->AssociatedIrp.SystemBuffer;
    VbusRecord *out = (VbusRecord *)(header + 1);
    ULONG first, room, sequence, oldest;
    KIRQL irql;

    if (inLength < sizeof(UINT32) || outLength < sizeof(*header))
        return CompleteRequest(irp, STATUS_BUFFER_TOO_SMALL, 0);
    /* Input and output share the system buffer, so the wanted sequence must be read before the
       header overwrites it. */
    first = *(UINT32 *)irp->AssociatedIrp.SystemBuffer;
    room = (outLength - sizeof(*header)) / sizeof(VbusRecord);

    KeAcquireSpinLock(&bus.lock, &irql);
    /* The ring keeps the last VBUS_RECORDS records. With nextSequence at VBUS_RECORDS + 5 the
       oldest left is 5, so a caller asking from 2 is told that 3 were dropped and gets records
       from 5 on. */
    oldest = bus.nextSequence > VBUS_RECORDS ? bus.nextSequence - VBUS_RECORDS : 0;
    header->dropped = first < oldest ? oldest - first : 0;
    header->reserved = 0;
    if (first < oldest)
        first = oldest;
    header->count = 0;
    for (sequence = first; sequence < bus.nextSequence && header->count < room; ++sequence)
        out[header->count++] = bus.records[sequence % VBUS_RECORDS];
    /* This is the bus's next sequence even when room ran out sooner, so a short buffer's reader
       goes on from its last record's own sequence. */
    header->nextSequence = bus.nextSequence;
    KeReleaseSpinLock(&bus.lock, irql);
    return CompleteRequest(irp, STATUS_SUCCESS, sizeof(*header) + header->count * sizeof(VbusRecord));
}

static NTSTATUS SlotsState(IRP *irp, ULONG outLength)
{
    VbusSlots *state = irp->AssociatedIrp.SystemBuffer;
    KIRQL irql;
    ULONG slot;

    if (outLength < sizeof(*state))
        return CompleteRequest(irp, STATUS_BUFFER_TOO_SMALL, 0);
    KeAcquireSpinLock(&bus.lock, &irql);
    for (slot = 0; slot < VBUS_SLOTS; ++slot) {
        const Child *child = &bus.children[slot];
        /* Between unplug and removal a slot shows plugged 0 but exists 1, and PlugChild refuses it
           as busy. */
        state->slots[slot].plugged = child->plugged;
        state->slots[slot].exists = child->device != NULL;
        state->slots[slot].started = child->started;
        state->slots[slot].kind = child->config.kind;
        state->slots[slot].isDefault = child->isDefault;
        state->slots[slot].held = child->heldCount;
    }
    KeReleaseSpinLock(&bus.lock, irql);
    return CompleteRequest(irp, STATUS_SUCCESS, sizeof(*state));
}

static NTSTATUS Plug(IRP *irp, ULONG inLength)
{
    const VbusPlug *plug = irp->AssociatedIrp.SystemBuffer;
    VbusChildConfig config;

    /* The length is tested first, as the slot and kind may be read only from a full structure. */
    if (inLength < sizeof(*plug) || plug->slot >= VBUS_SLOTS || !VbusKindOf(plug->config.kind))
        return CompleteRequest(irp, STATUS_INVALID_PARAMETER, 0);
    if (plug->config.useDefaults)
        DefaultConfig(plug->config.kind, &config);
    else
        config = plug->config;
    /* GetString copies productLength units out of the product array, so the length must not pass
       its end. The text itself needs no NUL. */
    if (config.productLength > VBUS_PRODUCT_UNITS)
        config.productLength = VBUS_PRODUCT_UNITS;
    /* The id is later formatted as a NUL-terminated string, so the caller's last unit is
       overwritten. */
    config.deviceId[VBUS_ID_UNITS - 1] = 0;
    return CompleteRequest(irp, PlugChild(plug->slot, &config, plug->config.useDefaults != 0), 0);
}

static NTSTATUS ControlIoctl(IRP *irp)
{
    IO_STACK_LOCATION *stack = IoGetCurrentIrpStackLocation(irp);
    const ULONG inLength = stack->Parameters.DeviceIoControl.InputBufferLength;
    const ULONG outLength = stack->Parameters.DeviceIoControl.OutputBufferLength;

    switch (stack->Parameters.DeviceIoControl.IoControlCode) {
    case VBUS_PLUG:
        return Plug(irp, inLength);
    case VBUS_UNPLUG:
        if (inLength < sizeof(UINT32))
            return CompleteRequest(irp, STATUS_INVALID_PARAMETER, 0);
        /* Only the length is checked here; UnplugChild rejects a slot out of range. */
        return CompleteRequest(irp, UnplugChild(*(UINT32 *)irp->AssociatedIrp.SystemBuffer), 0);
    case VBUS_SLOTS_STATE:
        return SlotsState(irp, outLength);
    case VBUS_READ_RECORDS:
        return ReadRecords(irp, inLength, outLength);
    case VBUS_SEND_INPUT:
        if (inLength < sizeof(VbusInput))
            return CompleteRequest(irp, STATUS_INVALID_PARAMETER, 0);
        return CompleteRequest(irp, SendInput(irp->AssociatedIrp.SystemBuffer), 0);
    case VBUS_HOLD_OUTPUT:
        if (inLength < sizeof(UINT32))
            return CompleteRequest(irp, STATUS_INVALID_PARAMETER, 0);
        return CompleteRequest(irp, HoldOutput(*(UINT32 *)irp->AssociatedIrp.SystemBuffer), 0);
    }
    return CompleteRequest(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
}

static ULONG RoleOf(DEVICE_OBJECT *device)
{
    return ((ObjectExtension *)device->DeviceExtension)->role;
}

static NTSTATUS WINAPI DispatchPnp(DEVICE_OBJECT *device, IRP *irp)
{
    switch (RoleOf(device)) {
    case ROLE_FDO:
        return BusPnp(irp);
    case ROLE_CHILD:
        return ChildPnp(device, irp);
    }
    /* The control device has no Plug and Play work, so the request goes back with its status
       unchanged. */
    return CompleteRequest(irp, irp->IoStatus.Status, irp->IoStatus.Information);
}

static NTSTATUS WINAPI DispatchIoctl(DEVICE_OBJECT *device, IRP *irp)
{
    if (RoleOf(device) == ROLE_CONTROL)
        return ControlIoctl(irp);
    return CompleteRequest(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
}

static NTSTATUS WINAPI DispatchInternalIoctl(DEVICE_OBJECT *device, IRP *irp)
{
    if (RoleOf(device) == ROLE_CHILD)
        return ChildInternalIoctl(device, irp);
    return CompleteRequest(irp, STATUS_NOT_SUPPORTED, 0);
}

/* Handles carry no state: closing one leaves the children plugged. */
static NTSTATUS WINAPI DispatchOpenClose(DEVICE_OBJECT *device, IRP *irp)
{
    (void)device;
    return CompleteRequest(irp, STATUS_SUCCESS, 0);
}

static NTSTATUS CreateControlDevice(DRIVER_OBJECT *driver)
{
    UNICODE_STRING name, link;
    NTSTATUS status;

    RtlInitUnicodeString(&name, L"\\Device\\QuendalVirtualBus");
    RtlInitUnicodeString(&link, L"\\??\\QuendalVirtualBus");
    status = IoCreateDevice(driver, sizeof(ObjectExtension), &name, FILE_DEVICE_BUS_EXTENDER, 0, FALSE,
                            &bus.control);
    if (status != STATUS_SUCCESS)
        return status;
    ((ObjectExtension *)bus.control->DeviceExtension)->role = ROLE_CONTROL;
    /* If this fails, bus.control stays set and AddDevice deletes the device. */
    status = IoCreateSymbolicLink(&link, &name);
    bus.control->Flags &= ~DO_DEVICE_INITIALIZING;
    return status;
}

static NTSTATUS WINAPI AddDevice(DRIVER_OBJECT *driver, DEVICE_OBJECT *pdo)
{
    NTSTATUS status;

    /* One bus per prefix: the installer makes one root device. */
    if (bus.fdo)
        return STATUS_DEVICE_ALREADY_ATTACHED;
    status = IoCreateDevice(driver, sizeof(ObjectExtension), NULL, FILE_DEVICE_BUS_EXTENDER, 0, FALSE, &bus.fdo);
    if (status != STATUS_SUCCESS)
        return status;
    ((ObjectExtension *)bus.fdo->DeviceExtension)->role = ROLE_FDO;
    bus.pdo = pdo;
    status = CreateControlDevice(driver);
    if (status != STATUS_SUCCESS) {
        if (bus.control)
            IoDeleteDevice(bus.control);
        bus.control = NULL;
        IoDeleteDevice(bus.fdo);
        bus.fdo = NULL;
        return status;
    }
    /* Attached last, so the failure path above has nothing to detach. */
    IoAttachDeviceToDeviceStack(bus.fdo, pdo);
    /* The system clears this flag only for devices made in DriverEntry; one made in AddDevice must
       clear it itself. */
    bus.fdo->Flags &= ~DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}

static void WINAPI Unload(DRIVER_OBJECT *driver)
{
    (void)driver;
}

NTSTATUS DriverEntry(DRIVER_OBJECT *driver, UNICODE_STRING *registryPath)
{
    ULONG slot;
    (void)registryPath;
    KeInitializeSpinLock(&bus.lock);
    /* DeleteAllChildren walks the list of every slot, even one never plugged, and a zeroed list
       head does not count as empty. */
    for (slot = 0; slot < VBUS_SLOTS; ++slot)
        InitializeListHead(&bus.children[slot].heldOutputs);
    driver->DriverExtension->AddDevice = AddDevice;
    driver->DriverUnload = Unload;
    driver->MajorFunction[IRP_MJ_PNP] = DispatchPnp;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchIoctl;
    driver->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = DispatchInternalIoctl;
    driver->MajorFunction[IRP_MJ_CREATE] = DispatchOpenClose;
    driver->MajorFunction[IRP_MJ_CLOSE] = DispatchOpenClose;
    return STATUS_SUCCESS;
}
