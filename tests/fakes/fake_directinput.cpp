// Fake DirectInput 8: the devices of fakePlatform.devices, their device objects and the
// effects created on them, each call recorded in fakePlatform.calls.
#include "tests/fakes/fake_platform.h"

#include "platform/directinput.h"

#include <cstdint>
#include <utility>

namespace {

// Answers the DirectInput calls from the entries of fakePlatform.devices. CreateDirectInput hands
// out the root object, whose EnumDevices turns each attached entry into an instance GUID;
// CreateDevice turns that GUID back into an index, and the device passes the index on to its
// effects. Devices and effects keep the index, not a copy of the entry, so a change a test makes
// between two calls, or in a hook or callback, shows in the next answer. The list must therefore
// keep its order and length while such objects are in use.
void Record(const std::string& call)
{
    RecordFakeCall(call);
}

std::string LabelOf(const FakeDevice& device)
{
    return device.label.empty() ? Narrow(device.name) : device.label;
}

// Carries the list index in Data1, from which CreateDevice reads it back: index 2 gives 0x1002,
// and 0x1002 - 0x1000 is 2 again.
GUID InstanceGuid(size_t index)
{
    return GUID{0x1000 + static_cast<DWORD>(index), 0, 0, {'i', 'n', 's', 't', 0, 0, 0, 0}};
}

// Compares by GUID value, so a caller's own copy of a GUID is named too. A kind outside the table
// becomes "other".
std::string EffectName(REFGUID kind)
{
    const std::pair<const GUID*, const char*> names[] = {
        {&GUID_ConstantForce, "ConstantForce"},
        {&GUID_Sine, "Sine"},
        {&GUID_Square, "Square"},
        {&GUID_Triangle, "Triangle"},
        {&GUID_SawtoothUp, "SawtoothUp"},
        {&GUID_SawtoothDown, "SawtoothDown"},
    };
    for (const auto& [guid, name] : names) {
        if (kind == *guid)
            return name;
    }
    return "other";
}

// Copies what the effect's pointers lead to, so the record outlives the caller's structures. The
// axes, the directions and the type-specific block are read without a null check: a caller must
// supply them even when its flags say that only one of them changed.
FakeEffectCall Capture(const char* call, const std::string& device, LPCDIEFFECT effect)
{
    FakeEffectCall seen = {};
    seen.call = call;
    seen.device = device;
    seen.size = effect->dwSize;
    seen.flags = effect->dwFlags;
    seen.duration = effect->dwDuration;
    seen.samplePeriod = effect->dwSamplePeriod;
    seen.gain = effect->dwGain;
    seen.triggerButton = effect->dwTriggerButton;
    seen.triggerRepeatInterval = effect->dwTriggerRepeatInterval;
    seen.axes.assign(effect->rgdwAxes, effect->rgdwAxes + effect->cAxes);
    seen.direction.assign(effect->rglDirection, effect->rglDirection + effect->cAxes);
    seen.hasEnvelope = effect->lpEnvelope != nullptr;
    seen.typeSpecificSize = effect->cbTypeSpecificParams;
    const DWORD* fields = static_cast<const DWORD*>(effect->lpvTypeSpecificParams);
    // The block is kept as raw DWORDs whatever its type: the 4 bytes of a DICONSTANTFORCE give one
    // entry, the 16 bytes of a DIPERIODIC give four.
    seen.typeSpecific.assign(fields, fields + effect->cbTypeSpecificParams / sizeof(DWORD));
    // Both DICONSTANTFORCE and DIPERIODIC begin with their 4-byte magnitude, so this one read
    // serves constant and periodic effects alike.
    seen.magnitude = static_cast<const DICONSTANTFORCE*>(effect->lpvTypeSpecificParams)->lMagnitude;
    seen.startDelay = effect->dwStartDelay;
    return seen;
}

class FakeEffect : public FakeObject, public IDirectInputEffect {
public:
    FakeEffect(std::string device, size_t index) : device_(std::move(device)), index_(index) {}
    FAKE_IUNKNOWN(IDirectInputEffect)
    std::string Label() const override { return "Effect(" + device_ + ")"; }

    STDMETHODIMP SetParameters(LPCDIEFFECT effect, DWORD flags) override
    {
        NoteCall();
        Record("Effect(" + device_ + ").SetParameters");
        FakeEffectCall seen = Capture("SetParameters", device_, effect);
        seen.parameterFlags = flags;
        fakePlatform.effectCalls.push_back(seen);
        // Only an update of the type-specific part counts as output, since that part holds the
        // magnitude. It is noted before the result is known, so an update that then fails on a
        // detached device is still in the outputs.
        if (flags & DIEP_TYPESPECIFICPARAMS)
            RecordFakeOutput(device_, seen.magnitude != 0 ? FakeOutputKind::Runs : FakeOutputKind::Rests);
        // The entry is looked up after the recording calls, because their hooks run test code that
        // may detach the device or alter the list.
        const FakeDevice& device = fakePlatform.devices[index_];
        return device.attached ? device.setParametersResult : DIERR_INPUTLOST;
    }
    STDMETHODIMP Initialize(HINSTANCE, DWORD, REFGUID) override { return E_NOTIMPL; }
    STDMETHODIMP GetEffectGuid(LPGUID) override { return E_NOTIMPL; }
    STDMETHODIMP GetParameters(LPDIEFFECT, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Start(DWORD, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Stop() override { return E_NOTIMPL; }
    STDMETHODIMP GetEffectStatus(LPDWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Download() override { return E_NOTIMPL; }
    STDMETHODIMP Unload() override { return E_NOTIMPL; }
    STDMETHODIMP Escape(LPDIEFFESCAPE) override { return E_NOTIMPL; }

private:
    std::string device_;
    size_t index_;
};

class FakeDevice8 : public FakeObject, public IDirectInputDevice8W {
public:
    // The label is taken once, here, so later records keep it even if the entry is renamed.
    // Config() reads index_, which must already be set and name an existing entry.
    explicit FakeDevice8(size_t index) : index_(index), label_(LabelOf(Config())) {}
    FAKE_IUNKNOWN(IDirectInputDevice8W)
    std::string Label() const override { return label_; }

    STDMETHODIMP SetDataFormat(LPCDIDATAFORMAT format) override
    {
        NoteCall();
        // The format is recognised by its address: a copy of c_dfDIJoystick with equal contents is
        // recorded as "other".
        Record(label_ + ".SetDataFormat(" + (format == &c_dfDIJoystick ? "c_dfDIJoystick" : "other") + ")");
        return Answer(Config().setDataFormatResult);
    }
    STDMETHODIMP SetCooperativeLevel(HWND window, DWORD flags) override
    {
        NoteCall();
        Record(label_ + ".SetCooperativeLevel(" +
               std::to_string(reinterpret_cast<uintptr_t>(window)) + ", " + std::to_string(flags) + ")");
        return Answer(Config().setCooperativeLevelResult);
    }
    STDMETHODIMP EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKW callback, LPVOID context, DWORD flags) override
    {
        NoteCall();
        Record(label_ + ".EnumObjects(" + std::to_string(flags) + ")");
        // The axes are reported only if the enumeration is set to succeed and the device is
        // attached; otherwise the callback is not called at all.
        if (FAILED(Answer(Config().enumObjectsResult)))
            return Answer(Config().enumObjectsResult);
        // The entry is read anew on each pass, because the callback runs code that may change it.
        for (size_t i = 0; i < Config().axes.size(); ++i) {
            DIDEVICEOBJECTINSTANCEW object = {};
            object.dwSize = sizeof(object);
            object.guidType = GUID_XAxis;
            // The offsets follow the consecutive 4-byte axes at the start of DIJOYSTATE: axis 0 is
            // at 0, axis 1 at 4, axis 2 at 8.
            object.dwOfs = static_cast<DWORD>(4 * i);
            // The axis index travels in the instance bits above the type byte: axis 2 gives 0x202.
            // SetProperty gets the 2 back with DIDFT_GETINSTANCE when the caller passes dwType on
            // as dwObj.
            object.dwType = DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(i);
            object.dwFlags = Config().axes[i].ffActuator ? DIDOI_FFACTUATOR : 0;
            const BOOL next = callback(&object, context);
            // The callback may have released this device, so the return into it is checked like a
            // fresh call.
            NoteCall();
            if (next == DIENUM_STOP)
                break;
        }
        return DI_OK;
    }
    STDMETHODIMP SetProperty(REFGUID property, LPCDIPROPHEADER header) override
    {
        NoteCall();
        // DIPROP_RANGE is the address 4, not a GUID that can be read.
        if (reinterpret_cast<uintptr_t>(&property) != reinterpret_cast<uintptr_t>(&DIPROP_RANGE)) {
            Record(label_ + ".SetProperty(other)");
            return DIERR_UNSUPPORTED;
        }
        // The header is the first member of DIPROPRANGE, so its address is also that of the whole
        // structure. The cast relies on the caller having passed a full DIPROPRANGE; the sizes are
        // recorded, not checked.
        const DIPROPRANGE* range = reinterpret_cast<const DIPROPRANGE*>(header);
        Record(label_ + ".SetProperty(RANGE, size " + std::to_string(header->dwSize) + "/" +
               std::to_string(header->dwHeaderSize) + ", object " + std::to_string(header->dwObj) +
               ", how " + std::to_string(header->dwHow) + ", " + std::to_string(range->lMin) +
               ".." + std::to_string(range->lMax) + ")");
        // An axis set to fail answers DIERR_INVALIDPARAM even on a detached device. An instance
        // number beyond the configured axes is not refused here and gets the ordinary answer.
        // dwHow is only recorded, so it does not affect how dwObj is read.
        const DWORD axis = DIDFT_GETINSTANCE(header->dwObj);
        if (axis < Config().axes.size() && Config().axes[axis].rangeFails)
            return DIERR_INVALIDPARAM;
        return Answer(DI_OK);
    }
    STDMETHODIMP Acquire() override
    {
        NoteCall();
        Record(label_ + ".Acquire");
        return Answer(Config().acquireResult);
    }
    // Succeeds even when the device is detached, unlike the calls that go through Answer. The
    // output record lets a test place the moment of letting go among the motor commands.
    STDMETHODIMP Unacquire() override
    {
        NoteCall();
        Record(label_ + ".Unacquire");
        RecordFakeOutput(label_, FakeOutputKind::Unacquired);
        return DI_OK;
    }
    STDMETHODIMP CreateEffect(REFGUID kind, LPCDIEFFECT effect, LPDIRECTINPUTEFFECT* created,
                              LPUNKNOWN outer) override
    {
        NoteCall();
        Record(label_ + ".CreateEffect(" + EffectName(kind) + (outer ? ", outer)" : ")"));
        // The parameters are kept before any refusal, so effectCalls also holds the attempts that
        // failed. Creation adds nothing to the outputs, even with a magnitude other than zero.
        fakePlatform.effectCalls.push_back(Capture("CreateEffect", label_, effect));
        // The kind is checked before the attachment: a detached device answers DIERR_DEVICENOTREG
        // for a kind it does not offer and DIERR_INPUTLOST for one it does. On either failure the
        // caller's pointer is left as it was.
        if (!Offers(kind))
            return DIERR_DEVICENOTREG;
        if (FAILED(Answer(Config().createEffectResult)))
            return Answer(Config().createEffectResult);
        *created = new FakeEffect(label_, index_);
        return DI_OK;
    }

    STDMETHODIMP GetCapabilities(LPDIDEVCAPS) override { return E_NOTIMPL; }
    STDMETHODIMP GetProperty(REFGUID property, LPDIPROPHEADER header) override
    {
        NoteCall();
        // The DIPROP_ values are small addresses, not GUIDs that can be read.
        if (&property == &DIPROP_VIDPID) {
            Record(label_ + ".GetProperty(VIDPID)");
            // The value is written even when the result is a failure, so only the returned code
            // tells a caller whether to use it.
            reinterpret_cast<DIPROPDWORD*>(header)->dwData = Config().productKey;
            return Answer(Config().vidPidResult);
        }
        if (&property == &DIPROP_GUIDANDPATH) {
            Record(label_ + ".GetProperty(GUIDANDPATH)");
            DIPROPGUIDANDPATH* path = reinterpret_cast<DIPROPGUIDANDPATH*>(header);
            // wstring::copy writes no terminator and cuts the path at the array's length, so the
            // end of the string depends on the caller having zeroed the buffer.
            Config().hidPath.copy(path->wszPath, ARRAYSIZE(path->wszPath));
            return Answer(Config().pathResult);
        }
        Record(label_ + ".GetProperty(other)");
        return DIERR_UNSUPPORTED;
    }
    STDMETHODIMP GetDeviceState(DWORD, LPVOID) override { return E_NOTIMPL; }
    STDMETHODIMP GetDeviceData(DWORD, LPDIDEVICEOBJECTDATA, LPDWORD, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP SetEventNotification(HANDLE) override { return E_NOTIMPL; }
    STDMETHODIMP GetObjectInfo(LPDIDEVICEOBJECTINSTANCEW, DWORD, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetDeviceInfo(LPDIDEVICEINSTANCEW) override { return E_NOTIMPL; }
    STDMETHODIMP RunControlPanel(HWND, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Initialize(HINSTANCE, DWORD, REFGUID) override { return E_NOTIMPL; }
    STDMETHODIMP EnumEffects(LPDIENUMEFFECTSCALLBACKW, LPVOID, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetEffectInfo(LPDIEFFECTINFOW info, REFGUID kind) override
    {
        NoteCall();
        // These questions go to a list of their own and not through RecordFakeCall, so they do not
        // appear in fakePlatform.calls and do not trigger onCall.
        fakePlatform.effectInfoQuestions.push_back(label_ + ".GetEffectInfo(" + EffectName(kind) + ")");
        // DirectInput checks the size of what it is to fill.
        if (info->dwSize != sizeof(DIEFFECTINFOW))
            return DIERR_INVALIDPARAM;
        if (!Offers(kind))
            return DIERR_DEVICENOTREG;
        info->guid = kind;
        return Answer(DI_OK);
    }
    STDMETHODIMP GetForceFeedbackState(LPDWORD) override { return E_NOTIMPL; }
    STDMETHODIMP SendForceFeedbackCommand(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP EnumCreatedEffectObjects(LPDIENUMCREATEDEFFECTOBJECTSCALLBACK, LPVOID, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Escape(LPDIEFFESCAPE) override { return E_NOTIMPL; }
    STDMETHODIMP Poll() override { return E_NOTIMPL; }
    STDMETHODIMP SendDeviceData(DWORD, LPCDIDEVICEOBJECTDATA, LPDWORD, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP EnumEffectsInFile(LPCWSTR, LPDIENUMEFFECTSINFILECALLBACK, LPVOID, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP WriteEffectToFile(LPCWSTR, DWORD, LPDIFILEEFFECT, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP BuildActionMap(LPDIACTIONFORMATW, LPCWSTR, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP SetActionMap(LPDIACTIONFORMATW, LPCWSTR, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetImageInfo(LPDIDEVICEIMAGEINFOHEADERW) override { return E_NOTIMPL; }

private:
    // Looks the entry up at every use. A stored reference would dangle once a test made the vector
    // grow.
    const FakeDevice& Config() const { return fakePlatform.devices[index_]; }
    bool Offers(REFGUID kind) const
    {
        for (const GUID& offered : Config().effects) {
            if (offered == kind)
                return true;
        }
        return false;
    }
    // Being detached overrides the configured result, success or failure alike: an attached device
    // set to DI_OK answers DI_OK, and the same device detached answers DIERR_INPUTLOST.
    HRESULT Answer(HRESULT result) const { return Config().attached ? result : DIERR_INPUTLOST; }

    size_t index_;
    std::string label_;
};

class FakeDirectInput8 : public FakeObject, public IDirectInput8W {
public:
    FAKE_IUNKNOWN(IDirectInput8W)
    std::string Label() const override { return "DirectInput"; }

    // Stops early when the callback returns DIENUM_STOP, which still counts as success. A
    // configured failure is returned before any callback.
    STDMETHODIMP EnumDevices(DWORD deviceClass, LPDIENUMDEVICESCALLBACKW callback, LPVOID context,
                             DWORD flags) override
    {
        NoteCall();
        Record("EnumDevices(" + std::to_string(deviceClass) + ", " + std::to_string(flags) + ")");
        if (FAILED(fakePlatform.enumDevicesResult))
            return fakePlatform.enumDevicesResult;
        // The callback may not change the list it is handed, but a test may: walk by index.
        for (size_t i = 0; i < fakePlatform.devices.size(); ++i) {
            // This reference is used only up to the callback, since a device added there may move
            // the vector's elements.
            const FakeDevice& device = fakePlatform.devices[i];
            // A skipped device keeps its index: with device 0 detached and device 1 attached, the
            // only instance reported has Data1 0x1001.
            if (!device.attached)
                continue;
            DIDEVICEINSTANCEW instance = {};
            instance.dwSize = sizeof(instance);
            instance.guidInstance = InstanceGuid(i);
            instance.guidProduct = GUID{device.productKey, 0, 0, {0, 0, 'P', 'I', 'D', 'V', 'I', 'D'}};
            instance.dwDevType = device.devType;
            // A name as long as the field carries no terminator, as a driver may hand it.
            device.name.copy(instance.tszProductName, ARRAYSIZE(instance.tszProductName));
            const BOOL next = callback(&instance, context);
            NoteCall();
            if (next == DIENUM_STOP)
                break;
        }
        return DI_OK;
    }
    // The new object starts with one reference, which belongs to the caller. Attachment is not
    // checked: a device unplugged after the enumeration can still be created, and then its calls
    // fail with DIERR_INPUTLOST.
    STDMETHODIMP CreateDevice(REFGUID instance, LPDIRECTINPUTDEVICE8W* device, LPUNKNOWN outer) override
    {
        NoteCall();
        // The subtraction is unsigned, so a Data1 below 0x1000 wraps to a huge index. The bounds
        // checks below then refuse it like any index past the end, and the record shows "?".
        const size_t index = instance.Data1 - 0x1000;
        const std::string label = index < fakePlatform.devices.size() ? LabelOf(fakePlatform.devices[index]) : "?";
        Record("CreateDevice(" + label + (outer ? ", outer)" : ")"));
        if (index >= fakePlatform.devices.size() || fakePlatform.devices[index].createFails) {
            *device = nullptr;
            return DIERR_DEVICENOTREG;
        }
        *device = new FakeDevice8(index);
        return DI_OK;
    }
    STDMETHODIMP GetDeviceStatus(REFGUID) override { return E_NOTIMPL; }
    STDMETHODIMP RunControlPanel(HWND, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Initialize(HINSTANCE, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP FindDevice(REFGUID, LPCWSTR, LPGUID) override { return E_NOTIMPL; }
    STDMETHODIMP EnumDevicesBySemantics(LPCWSTR, LPDIACTIONFORMATW, LPDIENUMDEVICESBYSEMANTICSCBW, LPVOID, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP ConfigureDevices(LPDICONFIGUREDEVICESCALLBACK, LPDICONFIGUREDEVICESPARAMSW, DWORD, LPVOID) override { return E_NOTIMPL; }
};

} // namespace

// Makes a device without a DirectInput object and without recording a CreateDevice call. The index
// is not checked and must name an entry of fakePlatform.devices, because the constructor reads it.
// The caller owns the one reference.
IDirectInputDevice8W* CreateFakeDevice(size_t index)
{
    return new FakeDevice8(index);
}

// On success the caller owns the single reference of a new root object; each call makes another
// one. On failure the pointer is set to null.
HRESULT CreateDirectInput(HINSTANCE instance, IDirectInput8W** directInput)
{
    Record(std::string("DirectInput8Create(") + (instance ? "instance" : "null") + ")");
    if (FAILED(fakePlatform.createDirectInputResult)) {
        *directInput = nullptr;
        return fakePlatform.createDirectInputResult;
    }
    *directInput = new FakeDirectInput8();
    return DI_OK;
}
