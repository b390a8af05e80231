/* The HID report descriptors of the bus's children: a joystick with the PID reports that
 * Wine's DirectInput drives a constant force through, a pad with the haptics collections
 * that Wine's XInput sends rumble through, and PlayStation pads whose reports have the ids
 * and lengths of the real pads'. */
#include "vbus.h"

#define PAGE_GENERIC 0x01
#define PAGE_BUTTON 0x09
#define PAGE_ORDINAL 0x0a
#define PAGE_HAPTICS 0x0e
#define PAGE_PID 0x0f
#define PAGE_VENDOR 0xff00

#define WAVEFORM_BUZZ 0x1004
#define WAVEFORM_RUMBLE 0x1005

typedef struct Writer {
    UCHAR *at;
    ULONG length;
} Writer;

static void Put(Writer *w, const UCHAR *bytes, ULONG count)
{
    ULONG i;
    for (i = 0; i < count && w->length < VBUS_DESCRIPTOR_BYTES; ++i)
        w->at[w->length++] = bytes[i];
}

/* A short item: its tag byte with the size code, then the value little-endian. */
static void Item(Writer *w, UCHAR tag, LONG value, ULONG size)
{
    UCHAR bytes[5];
    ULONG i;
    bytes[0] = (UCHAR)(tag | (size == 4 ? 3 : size));
    for (i = 0; i < size; ++i)
        bytes[1 + i] = (UCHAR)((ULONG)value >> (8 * i));
    Put(w, bytes, 1 + size);
}

#define USAGE_PAGE(w, v) Item(w, 0x04, v, 1)
#define VENDOR_PAGE(w) Item(w, 0x04, PAGE_VENDOR, 2)
#define USAGE(w, v) Item(w, 0x08, v, 1)
#define USAGE_ORDINAL(w, n) Item(w, 0x08, (PAGE_ORDINAL << 16) | (n), 4)
#define USAGE_MIN(w, v) Item(w, 0x18, v, 1)
#define USAGE_MAX(w, v) Item(w, 0x28, v, 1)
#define LOGICAL(w, lo, hi) (Item(w, 0x14, lo, 4), Item(w, 0x24, hi, 4))
#define REPORT(w, size, count) (Item(w, 0x74, size, 1), Item(w, 0x94, count, (count) > 255 ? 2 : 1))
#define REPORT_ID(w, id) Item(w, 0x84, id, 1)
#define UNIT(w, unit, exponent) (Item(w, 0x64, unit, 2), Item(w, 0x54, exponent, 1))
#define INPUT(w, v) Item(w, VBUS_INPUT_ITEM, v, 1)
#define OUTPUT(w, v) Item(w, VBUS_OUTPUT_ITEM, v, 1)
#define FEATURE(w, v) Item(w, VBUS_FEATURE_ITEM, v, 1)
#define COLLECTION(w, type) Item(w, 0xa0, type, 1)
#define END_COLLECTION(w) Item(w, 0xc0, 0, 0)

#define APPLICATION 0x01
#define LOGICAL_COLLECTION 0x02
#define NAMED_ARRAY 0x04
#define DATA_ARRAY 0x00
#define DATA_VARIABLE 0x02
#define CONSTANT 0x01
#define DATA_VARIABLE_NULL 0x42

static void EffectBlockIndex(Writer *w)
{
    USAGE(w, 0x22);
    LOGICAL(w, 0, 0x7f);
    REPORT(w, 8, 1);
    OUTPUT(w, DATA_VARIABLE);
}

/* An array over usages first..last of the PID page, inside a logical collection. */
static void PidArray(Writer *w, UCHAR collectionUsage, UCHAR first, UCHAR last)
{
    UCHAR usage;
    USAGE(w, collectionUsage);
    COLLECTION(w, LOGICAL_COLLECTION);
    for (usage = first; usage <= last; ++usage)
        USAGE(w, usage);
    LOGICAL(w, 1, last - first + 1);
    REPORT(w, 8, 1);
    OUTPUT(w, DATA_ARRAY);
    END_COLLECTION(w);
}

static void DeviceControl(Writer *w)
{
    USAGE(w, 0x95);
    COLLECTION(w, LOGICAL_COLLECTION);
    REPORT_ID(w, VBUS_DEVICE_CONTROL);
    PidArray(w, 0x96, 0x97, 0x9c); /* enable actuators .. device continue */
    END_COLLECTION(w);
}

static void EffectOperation(Writer *w)
{
    USAGE(w, 0x77);
    COLLECTION(w, LOGICAL_COLLECTION);
    REPORT_ID(w, VBUS_EFFECT_OPERATION);
    EffectBlockIndex(w);
    PidArray(w, 0x78, 0x79, 0x7b); /* start, start solo, stop */
    USAGE(w, 0x7c);                /* loop count */
    LOGICAL(w, 0, 255);
    REPORT(w, 8, 1);
    OUTPUT(w, DATA_VARIABLE);
    END_COLLECTION(w);
}

static void SetEffect(Writer *w, ULONG flags)
{
    const ULONG axes = (flags & VBUS_ONE_FF_AXIS) ? 1 : 2;
    USAGE(w, 0x21);
    COLLECTION(w, LOGICAL_COLLECTION);
    REPORT_ID(w, VBUS_SET_EFFECT);
    EffectBlockIndex(w);

    USAGE(w, 0x25); /* effect type: the one type this device plays */
    COLLECTION(w, LOGICAL_COLLECTION);
    USAGE(w, (flags & VBUS_NO_CONSTANT_FORCE) ? 0x31 : 0x26); /* sine : constant force */
    LOGICAL(w, 1, 1);
    REPORT(w, 8, 1);
    OUTPUT(w, DATA_ARRAY);
    END_COLLECTION(w);

    USAGE(w, 0x50);      /* duration */
    USAGE(w, 0x54);      /* trigger repeat interval */
    UNIT(w, 0x1003, -3); /* milliseconds: Wine reads the exponent as a whole signed byte */
    LOGICAL(w, 0, 0x7fff);
    REPORT(w, 16, 2);
    OUTPUT(w, DATA_VARIABLE);
    UNIT(w, 0, 0);

    USAGE(w, 0x52); /* gain */
    LOGICAL(w, 0, 100);
    REPORT(w, 8, 1);
    OUTPUT(w, DATA_VARIABLE_NULL);
    USAGE(w, 0x53); /* trigger button */
    LOGICAL(w, 0, 8);
    OUTPUT(w, DATA_VARIABLE_NULL);

    USAGE(w, 0x55); /* axes enable */
    COLLECTION(w, LOGICAL_COLLECTION);
    USAGE_PAGE(w, PAGE_GENERIC);
    USAGE(w, 0x30);
    if (axes == 2)
        USAGE(w, 0x31);
    LOGICAL(w, 0, 1);
    REPORT(w, 1, axes);
    OUTPUT(w, DATA_VARIABLE);
    END_COLLECTION(w);
    USAGE_PAGE(w, PAGE_PID);
    USAGE(w, 0x56); /* direction enable */
    REPORT(w, 1, 1);
    OUTPUT(w, DATA_VARIABLE);
    REPORT(w, 1, 7 - axes);
    OUTPUT(w, CONSTANT);

    USAGE(w, 0x57); /* direction, in hundredths of a degree */
    COLLECTION(w, LOGICAL_COLLECTION);
    USAGE_ORDINAL(w, 1);
    if (axes == 2)
        USAGE_ORDINAL(w, 2);
    UNIT(w, 0x14, -2);
    LOGICAL(w, 0, 35900); /* what Wine scales a direction from, so angles pass unchanged */
    REPORT(w, 16, axes);
    OUTPUT(w, DATA_VARIABLE);
    UNIT(w, 0, 0);
    END_COLLECTION(w);
    END_COLLECTION(w);
}

/* Without an envelope report Wine's DirectInput refuses to create a constant force. */
static void SetEnvelope(Writer *w)
{
    USAGE(w, 0x5a);
    COLLECTION(w, LOGICAL_COLLECTION);
    REPORT_ID(w, VBUS_SET_ENVELOPE);
    EffectBlockIndex(w);
    USAGE(w, 0x5b); /* attack level */
    USAGE(w, 0x5d); /* fade level */
    LOGICAL(w, 0, 10000);
    REPORT(w, 16, 2);
    OUTPUT(w, DATA_VARIABLE);
    USAGE(w, 0x5c); /* attack time */
    USAGE(w, 0x5e); /* fade time */
    UNIT(w, 0x1003, -3);
    LOGICAL(w, 0, 0x7fff);
    OUTPUT(w, DATA_VARIABLE);
    UNIT(w, 0, 0);
    END_COLLECTION(w);
}

static void SetTypeSpecific(Writer *w, ULONG flags)
{
    const BOOLEAN periodic = (flags & VBUS_NO_CONSTANT_FORCE) != 0;
    USAGE(w, periodic ? 0x6e : 0x73); /* set periodic : set constant force */
    COLLECTION(w, LOGICAL_COLLECTION);
    REPORT_ID(w, VBUS_SET_TYPE_SPECIFIC);
    EffectBlockIndex(w);
    USAGE(w, 0x70); /* magnitude */
    LOGICAL(w, -10000, 10000);
    REPORT(w, 16, 1);
    OUTPUT(w, DATA_VARIABLE);
    if (periodic) {
        USAGE(w, 0x72); /* period */
        UNIT(w, 0x1003, -3);
        LOGICAL(w, 0, 0x7fff);
        OUTPUT(w, DATA_VARIABLE);
        UNIT(w, 0, 0);
    }
    END_COLLECTION(w);
}

static void Joystick(Writer *w, ULONG flags)
{
    USAGE_PAGE(w, PAGE_GENERIC);
    USAGE(w, 0x04);
    COLLECTION(w, APPLICATION);
    REPORT_ID(w, VBUS_JOYSTICK_INPUT);
    USAGE(w, 0x30);
    USAGE(w, 0x31);
    LOGICAL(w, 0, 255);
    REPORT(w, 8, 2);
    INPUT(w, DATA_VARIABLE);
    USAGE_PAGE(w, PAGE_BUTTON);
    USAGE_MIN(w, 1);
    USAGE_MAX(w, 8);
    LOGICAL(w, 0, 1);
    REPORT(w, 1, 8);
    INPUT(w, DATA_VARIABLE);

    USAGE_PAGE(w, PAGE_PID);
    DeviceControl(w);
    EffectOperation(w);
    SetEffect(w, flags);
    SetEnvelope(w);
    SetTypeSpecific(w, flags);
    END_COLLECTION(w);
}

/* One haptics simple controller: its waveform in the shared feature report, its
 * intensity in the shared output report. */
static void HapticsController(Writer *w)
{
    USAGE_PAGE(w, PAGE_HAPTICS);
    USAGE(w, 0x01);
    COLLECTION(w, LOGICAL_COLLECTION);
    REPORT_ID(w, VBUS_WAVEFORM_FEATURE);
    USAGE(w, 0x10); /* waveform list */
    COLLECTION(w, NAMED_ARRAY);
    USAGE_ORDINAL(w, 3); /* ordinals 1 and 2 stand for the implicit waveforms */
    LOGICAL(w, 0, 0xffff);
    REPORT(w, 16, 1);
    FEATURE(w, DATA_VARIABLE_NULL);
    END_COLLECTION(w);
    REPORT_ID(w, VBUS_INTENSITY_OUTPUT);
    USAGE(w, 0x23); /* intensity */
    LOGICAL(w, 0, 0xffff);
    REPORT(w, 16, 1);
    OUTPUT(w, DATA_VARIABLE);
    END_COLLECTION(w);
}

static void Pad(Writer *w)
{
    USAGE_PAGE(w, PAGE_GENERIC);
    USAGE(w, 0x05);
    COLLECTION(w, APPLICATION);
    REPORT_ID(w, VBUS_PAD_INPUT);
    USAGE(w, 0x30);
    USAGE(w, 0x31);
    USAGE(w, 0x33);
    USAGE(w, 0x34);
    LOGICAL(w, 0, 0xffff);
    REPORT(w, 16, 4);
    INPUT(w, DATA_VARIABLE);
    USAGE(w, 0x32);
    USAGE(w, 0x35);
    LOGICAL(w, 0, 255);
    REPORT(w, 8, 2);
    INPUT(w, DATA_VARIABLE);
    USAGE_PAGE(w, PAGE_BUTTON);
    USAGE_MIN(w, 1);
    USAGE_MAX(w, 16);
    LOGICAL(w, 0, 1);
    REPORT(w, 1, 16);
    INPUT(w, DATA_VARIABLE);
    /* The first controller is the rumble (left) motor, the second the buzz (right) one. */
    HapticsController(w);
    HapticsController(w);
    END_COLLECTION(w);
}

/* The PlayStation pads declare their sticks and buttons, and bytes of their own for all the
 * rest: motion, touch pad, battery, and in their output reports motors, lights and audio. */

static void VendorField(Writer *w, UCHAR item, UCHAR usage, ULONG size, ULONG count)
{
    VENDOR_PAGE(w);
    USAGE(w, usage);
    LOGICAL(w, 0, (1L << size) - 1);
    REPORT(w, size, count);
    Item(w, item, DATA_VARIABLE, 1);
}

static void ByteAxes(Writer *w, const UCHAR *usages, ULONG count)
{
    ULONG i;
    USAGE_PAGE(w, PAGE_GENERIC);
    for (i = 0; i < count; ++i)
        USAGE(w, usages[i]);
    LOGICAL(w, 0, 255);
    REPORT(w, 8, count);
    INPUT(w, DATA_VARIABLE);
}

static void HatAndButtons(Writer *w, ULONG buttons)
{
    USAGE_PAGE(w, PAGE_GENERIC);
    USAGE(w, 0x39); /* hat switch: eight directions, and none */
    LOGICAL(w, 0, 7);
    REPORT(w, 4, 1);
    INPUT(w, DATA_VARIABLE_NULL);
    USAGE_PAGE(w, PAGE_BUTTON);
    USAGE_MIN(w, 1);
    USAGE_MAX(w, buttons);
    LOGICAL(w, 0, 1);
    REPORT(w, 1, buttons);
    INPUT(w, DATA_VARIABLE);
}

/* Sticks and triggers, a counter, hat and 15 buttons, then the rest: 12 bytes with the id
 * before the rest. */
static void DualSenseInput(Writer *w, ULONG length)
{
    static const UCHAR axes[] = {0x30, 0x31, 0x32, 0x35, 0x33, 0x34}; /* X, Y, Z, Rz, Rx, Ry */
    ByteAxes(w, axes, 6);
    VendorField(w, VBUS_INPUT_ITEM, 0x20, 8, 1);
    HatAndButtons(w, 15);
    VendorField(w, VBUS_INPUT_ITEM, 0x21, 1, 13);
    VendorField(w, VBUS_INPUT_ITEM, 0x22, 8, length - 12);
}

/* Sticks, hat, 14 buttons and a 6-bit counter, triggers: 10 bytes with the id, then any
 * tail up to the length. */
static void DualShock4Input(Writer *w, ULONG length)
{
    static const UCHAR sticks[] = {0x30, 0x31, 0x32, 0x35}; /* X, Y, Z, Rz */
    static const UCHAR triggers[] = {0x33, 0x34};           /* Rx, Ry */
    ByteAxes(w, sticks, 4);
    HatAndButtons(w, 14);
    VendorField(w, VBUS_INPUT_ITEM, 0x20, 6, 1);
    ByteAxes(w, triggers, 2);
    if (length > 10)
        VendorField(w, VBUS_INPUT_ITEM, 0x21, 8, length - 10);
}

static void PlayStationPad(Writer *w, const VbusKindRow *row)
{
    ULONG i;
    USAGE_PAGE(w, PAGE_GENERIC);
    USAGE(w, 0x05);
    COLLECTION(w, APPLICATION);
    REPORT_ID(w, VBUS_PLAYSTATION_INPUT);
    if (row->shape == VBUS_SHAPE_DUALSENSE)
        DualSenseInput(w, row->inputLength);
    else
        DualShock4Input(w, row->inputLength);
    for (i = 0; i < row->reportCount; ++i) {
        const VbusVendorReport *report = &row->reports[i];
        REPORT_ID(w, report->id);
        VendorField(w, report->item, report->usage, 8, report->count);
    }
    END_COLLECTION(w);
}

ULONG BuildReportDescriptor(const VbusChildConfig *config, UCHAR *buffer)
{
    Writer w = {buffer, 0};
    const VbusKindRow *row = VbusKindOf(config->kind);
    switch (row->shape) {
    case VBUS_SHAPE_JOYSTICK:
        Joystick(&w, config->flags);
        break;
    case VBUS_SHAPE_XINPUT_PAD:
        Pad(&w);
        break;
    default:
        PlayStationPad(&w, row);
    }
    return w.length;
}

/* Wine's XInput asks for each controller's waveform when it opens the pad. */
ULONG AnswerFeature(const VbusChildConfig *config, UCHAR reportId, UCHAR *buffer, ULONG length)
{
    if (VbusKindOf(config->kind)->shape != VBUS_SHAPE_XINPUT_PAD || reportId != VBUS_WAVEFORM_FEATURE || length < 5)
        return 0;
    buffer[0] = VBUS_WAVEFORM_FEATURE;
    buffer[1] = (UCHAR)(WAVEFORM_RUMBLE & 0xff);
    buffer[2] = (UCHAR)(WAVEFORM_RUMBLE >> 8);
    buffer[3] = (UCHAR)(WAVEFORM_BUZZ & 0xff);
    buffer[4] = (UCHAR)(WAVEFORM_BUZZ >> 8);
    return 5;
}

/* Every kind numbers its main input report 1. */
ULONG InputReportLength(const VbusChildConfig *config, UCHAR reportId)
{
    const VbusKindRow *row = VbusKindOf(config->kind);
    ULONG i;
    if (reportId == 1)
        return row->inputLength;
    for (i = 0; i < row->reportCount; ++i) {
        if (row->reports[i].item == VBUS_INPUT_ITEM && row->reports[i].id == reportId)
            return 1 + row->reports[i].count;
    }
    return 0;
}
