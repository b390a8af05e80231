// Fake WMI: the Plug and Play ids of fakeWmi.deviceIds behind a locator, a namespace and an
// enumeration, each call recorded in fakePlatform.calls with the arguments it was given.
#include "tests/fakes/fake_wmi.h"

#include "platform/wmi.h"

#include <oleauto.h>

#include <algorithm>
#include <cwchar>
#include <mutex>
#include <set>

// Plays the WMI conversation of locator, namespace, enumerator and object, with each step's
// outcome taken from this shared state. A successful step hands over a new object carrying one
// reference that the caller must release, unless the test asks for success with a null pointer.
// Separately, an allocator spy registered with COM follows task memory on one thread, so a test
// can find leaked blocks or make a chosen allocation fail. Creating a locator links the two: from
// then on the spy counts allocations towards the refused one.
FakeWmi fakeWmi;

namespace {

// A null pointer is recorded as "null", which keeps it apart from an empty string.
std::string Narrow(const wchar_t* text)
{
    if (!text)
        return "null";
    std::string narrow;
    for (; *text; ++text)
        narrow += *text < 0x80 ? static_cast<char>(*text) : '?';
    return narrow;
}

void Record(const std::string& call)
{
    RecordFakeCall(call);
}

// What VariantClear releases when a DeviceID answers with an object.
class FakeValueObject : public FakeObject, public IUnknown {
public:
    FAKE_IUNKNOWN(IUnknown)
    std::string Label() const override { return "WbemValue"; }
};

class FakeWbemObject : public FakeObject, public IWbemClassObject {
public:
    // The label is built from the member, not from the parameter, which has been moved from by
    // then. This relies on deviceId_ being declared before label_.
    explicit FakeWbemObject(std::wstring deviceId)
        : deviceId_(std::move(deviceId)), label_("WbemObject(" + Narrow(deviceId_.c_str()) + ")")
    {
    }
    FAKE_IUNKNOWN(IWbemClassObject)
    std::string Label() const override { return label_; }

    STDMETHODIMP Get(LPCWSTR name, LONG flags, VARIANT* value, CIMTYPE* type, LONG* flavor) override
    {
        // Arguments beyond the name show only when they are not the plain ones.
        std::string call = "Get(" + Narrow(name);
        if (flags != 0)
            call += ", flags " + std::to_string(flags);
        if (type)
            call += ", type";
        if (flavor)
            call += ", flavor";
        Record(call + ")");
        // The comparison is case-sensitive, and the caller's VARIANT is not touched for another
        // name.
        if (!name || wcscmp(name, L"DeviceID") != 0)
            return WBEM_E_NOT_FOUND;
        // Uses find, since indexing the map would add an entry for every id asked about. An id
        // without an entry answers with its own text.
        const auto configured = fakeWmi.values.find(deviceId_);
        const FakeDeviceIdValue answer =
            configured == fakeWmi.values.end() ? FakeDeviceIdValue::Text : configured->second;
        // Returns before VariantInit, so the caller's VARIANT keeps whatever it held. A caller
        // that clears it after a failure must have initialized it itself.
        if (answer == FakeDeviceIdValue::GetFails)
            return WBEM_E_FAILED;
        // VariantInit marks the value empty without releasing earlier contents, so a VARIANT
        // reused without VariantClear would lose what it owned.
        VariantInit(value);
        switch (answer) {
        case FakeDeviceIdValue::Text:
            value->vt = VT_BSTR;
            value->bstrVal = SysAllocString(deviceId_.c_str());
            // A refused allocation ends up here. The type is set back to empty so that the caller
            // does not see a string type beside a failed result.
            if (!value->bstrVal) {
                VariantInit(value);
                return WBEM_E_OUT_OF_MEMORY;
            }
            // Counts only strings really allocated; the NullString answer and failed allocations
            // leave it alone.
            ++fakeWmi.stringsHandedOut;
            break;
        // The property exists but has no value, which is VT_NULL and not the VT_EMPTY that
        // VariantInit leaves.
        case FakeDeviceIdValue::Empty:
            value->vt = VT_NULL;
            break;
        case FakeDeviceIdValue::Integer:
            value->vt = VT_I4;
            value->lVal = 1;
            break;
        case FakeDeviceIdValue::Object:
            value->vt = VT_UNKNOWN;
            // The object's initial reference passes to the VARIANT, and VariantClear gives it
            // back. A caller that skips the clear leaves it counted as held.
            value->punkVal = new FakeValueObject();
            break;
        // A null BSTR conventionally means an empty string, so a caller must not read through the
        // pointer merely because the type is VT_BSTR.
        case FakeDeviceIdValue::NullString:
            value->vt = VT_BSTR;
            value->bstrVal = nullptr;
            break;
        // Already answered before VariantInit, so control does not get this far.
        case FakeDeviceIdValue::GetFails:
            break;
        }
        // The declared type is a string even when the value is an integer, an object or null:
        // callers must look at vt.
        if (type)
            *type = CIM_STRING;
        if (flavor)
            *flavor = WBEM_FLAVOR_ORIGIN_SYSTEM;
        return WBEM_S_NO_ERROR;
    }

    // The rest of the interface answers the same error and leaves no record.
    STDMETHODIMP GetQualifierSet(IWbemQualifierSet**) override { return WBEM_E_NOT_SUPPORTED; }
    STDMETHODIMP Put(LPCWSTR, LONG, VARIANT*, CIMTYPE) override { return WBEM_E_NOT_SUPPORTED; }
    STDMETHODIMP Delete(LPCWSTR) override { return WBEM_E_NOT_SUPPORTED; }
    STDMETHODIMP GetNames(LPCWSTR, LONG, VARIANT*, SAFEARRAY**) override { return WBEM_E_NOT_SUPPORTED; }
    STDMETHODIMP BeginEnumeration(LONG) override { return WBEM_E_NOT_SUPPORTED; }
    STDMETHODIMP Next(LONG, BSTR*, VARIANT*, CIMTYPE*, LONG*) override { return WBEM_E_NOT_SUPPORTED; }
    STDMETHODIMP EndEnumeration() override { return WBEM_E_NOT_SUPPORTED; }
    STDMETHODIMP GetPropertyQualifierSet(LPCWSTR, IWbemQualifierSet**) override { return WBEM_E_NOT_SUPPORTED; }
    STDMETHODIMP Clone(IWbemClassObject**) override { return WBEM_E_NOT_SUPPORTED; }
    STDMETHODIMP GetObjectText(LONG, BSTR*) override { return WBEM_E_NOT_SUPPORTED; }
    STDMETHODIMP SpawnDerivedClass(LONG, IWbemClassObject**) override { return WBEM_E_NOT_SUPPORTED; }
    STDMETHODIMP SpawnInstance(LONG, IWbemClassObject**) override { return WBEM_E_NOT_SUPPORTED; }
    STDMETHODIMP CompareTo(LONG, IWbemClassObject*) override { return WBEM_E_NOT_SUPPORTED; }
    STDMETHODIMP GetPropertyOrigin(LPCWSTR, BSTR*) override { return WBEM_E_NOT_SUPPORTED; }
    STDMETHODIMP InheritsFrom(LPCWSTR) override { return WBEM_E_NOT_SUPPORTED; }
    STDMETHODIMP GetMethod(LPCWSTR, LONG, IWbemClassObject**, IWbemClassObject**) override { return WBEM_E_NOT_SUPPORTED; }
    STDMETHODIMP PutMethod(LPCWSTR, LONG, IWbemClassObject*, IWbemClassObject*) override { return WBEM_E_NOT_SUPPORTED; }
    STDMETHODIMP DeleteMethod(LPCWSTR) override { return WBEM_E_NOT_SUPPORTED; }
    STDMETHODIMP BeginMethodEnumeration(LONG) override { return WBEM_E_NOT_SUPPORTED; }
    STDMETHODIMP NextMethod(LONG, BSTR*, IWbemClassObject**, IWbemClassObject**) override { return WBEM_E_NOT_SUPPORTED; }
    STDMETHODIMP EndMethodEnumeration() override { return WBEM_E_NOT_SUPPORTED; }
    STDMETHODIMP GetMethodQualifierSet(LPCWSTR, IWbemQualifierSet**) override { return WBEM_E_NOT_SUPPORTED; }
    STDMETHODIMP GetMethodOrigin(LPCWSTR, BSTR*) override { return WBEM_E_NOT_SUPPORTED; }

private:
    std::wstring deviceId_;
    std::string label_;
};

class FakeWbemEnumerator : public FakeObject, public IEnumWbemClassObject {
public:
    FAKE_IUNKNOWN(IEnumWbemClassObject)
    std::string Label() const override { return "WbemEnumerator"; }

    STDMETHODIMP Next(LONG timeout, ULONG count, IWbemClassObject** objects, ULONG* returned) override
    {
        Record("Next(" + std::to_string(timeout) + ", " + std::to_string(count) + ")");
        // Calls are numbered from 1, and that number is the key into nextAnswers. Calls that fail
        // or return nothing advance it as well.
        ++calls_;
        *returned = 0;
        // The test must not shorten the id list below what was already handed out, or this
        // unsigned difference would wrap.
        const size_t left = fakeWmi.deviceIds.size() - next_;
        // With 5 ids, 3 already handed out and 10 requested, 2 are left: both are returned with
        // WBEM_S_FALSE.
        ULONG handOut = static_cast<ULONG>(std::min<size_t>(count, left));
        // WMI says WBEM_S_FALSE whenever it hands out fewer objects than asked for.
        HRESULT result = handOut < count ? WBEM_S_FALSE : WBEM_S_NO_ERROR;
        const auto configured = fakeWmi.nextAnswers.find(calls_);
        if (configured != fakeWmi.nextAnswers.end()) {
            // The configured result replaces the computed one, even if the two disagree with the
            // number of objects.
            result = configured->second.result;
            // A configured count can only lower the number, so it cannot reach past the end of the
            // list or the caller's array. A failure hands out nothing and leaves the position
            // unchanged, so a later call can still deliver those ids.
            handOut = FAILED(result) ? 0 : std::min(handOut, configured->second.count);
        }
        // A caller that keeps asking once the end is reported would hang the test; after
        // plenty of patience it is failed instead, and its calls can be counted.
        if (handOut == 0 && SUCCEEDED(result) && ++emptyAnswers_ > kPatience)
            return WBEM_E_FAILED;
        // Each object starts with one reference owned by the caller. Advancing next_ here ensures
        // that an id is delivered once per enumerator.
        for (ULONG i = 0; i < handOut; ++i)
            objects[i] = new FakeWbemObject(fakeWmi.deviceIds[next_++]);
        *returned = handOut;
        return result;
    }

    STDMETHODIMP Reset() override { return WBEM_E_NOT_SUPPORTED; }
    STDMETHODIMP NextAsync(ULONG, IWbemObjectSink*) override { return WBEM_E_NOT_SUPPORTED; }
    STDMETHODIMP Clone(IEnumWbemClassObject**) override { return WBEM_E_NOT_SUPPORTED; }
    STDMETHODIMP Skip(LONG, ULONG) override { return WBEM_E_NOT_SUPPORTED; }

private:
    // The first 100 successful but empty answers are let through and the 101st fails. Answers with
    // objects in between do not reset the count.
    static constexpr int kPatience = 100;

    size_t next_ = 0;
    int calls_ = 0;
    int emptyAnswers_ = 0;
};

// Also a proxy's IClientSecurity when fakeWmi.proxySecurity asks for one.
class FakeWbemServices : public FakeObject, public IWbemServices, public IClientSecurity {
public:
    // Written out because two interfaces are offered. Both derive from IUnknown, so a request for
    // IUnknown must yield the same base pointer whichever interface it came through; COM identity
    // depends on that.
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        if (iid == IID_IUnknown || iid == IID_IWbemServices) {
            *object = static_cast<IWbemServices*>(this);
            AddReference();
            return S_OK;
        }
        // Recorded even when refused, so a test can tell that the caller asked. Requests for other
        // interfaces are not recorded.
        if (iid == IID_IClientSecurity) {
            Record("WbemServices.QueryInterface(IClientSecurity)");
            if (fakeWmi.proxySecurity) {
                *object = static_cast<IClientSecurity*>(this);
                AddReference();
                return S_OK;
            }
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // One override serves both interfaces, so references taken through either share a single
    // count.
    STDMETHODIMP_(ULONG) AddRef() override { return AddReference(); }
    STDMETHODIMP_(ULONG) Release() override { return ReleaseReference(); }
    std::string Label() const override { return "WbemServices"; }

    STDMETHODIMP SetBlanket(IUnknown* proxy, DWORD authnService, DWORD authzService,
                            OLECHAR* principal, DWORD authnLevel, DWORD impersonationLevel,
                            void* authInfo, DWORD capabilities) override
    {
        // Compares against the IUnknown inside IWbemServices. The one inside IClientSecurity has
        // another address, so passing that pointer is recorded as "other".
        const bool self = proxy == static_cast<IWbemServices*>(this);
        Record("SetBlanket(" + std::string(self ? "namespace" : "other") + ", " +
               std::to_string(authnService) + ", " + std::to_string(authzService) + ", " +
               Narrow(principal) + ", " + std::to_string(authnLevel) + ", " +
               std::to_string(impersonationLevel) + ", " + (authInfo ? "auth info" : "null") +
               ", " + std::to_string(capabilities) + ")");
        return fakeWmi.setBlanketResult;
    }
    STDMETHODIMP QueryBlanket(IUnknown*, DWORD*, DWORD*, OLECHAR**, DWORD*, DWORD*, void**, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP CopyProxy(IUnknown*, IUnknown**) override { return E_NOTIMPL; }

    STDMETHODIMP CreateInstanceEnum(const BSTR className, LONG flags, IWbemContext* context,
                                    IEnumWbemClassObject** enumerator) override
    {
        Record("CreateInstanceEnum(" + Narrow(className) + ", " + std::to_string(flags) +
               (context ? ", context)" : ")"));
        *enumerator = nullptr;
        // A failure leaves the null already stored. A success code is returned unchanged, even
        // when enumeratorNull keeps the pointer null, so callers must check both.
        if (FAILED(fakeWmi.createInstanceEnumResult))
            return fakeWmi.createInstanceEnumResult;
        if (!fakeWmi.enumeratorNull)
            *enumerator = new FakeWbemEnumerator();
        return fakeWmi.createInstanceEnumResult;
    }

    // Only the class enumeration above is played; these other ways to reach objects are refused
    // without a record.
    STDMETHODIMP OpenNamespace(const BSTR, LONG, IWbemContext*, IWbemServices**, IWbemCallResult**) override { return WBEM_E_NOT_SUPPORTED; }
    STDMETHODIMP CancelAsyncCall(IWbemObjectSink*) override { return WBEM_E_NOT_SUPPORTED; }
    STDMETHODIMP QueryObjectSink(LONG, IWbemObjectSink**) override { return WBEM_E_NOT_SUPPORTED; }
    STDMETHODIMP GetObject(const BSTR, LONG, IWbemContext*, IWbemClassObject**, IWbemCallResult**) override { return WBEM_E_NOT_SUPPORTED; }
    STDMETHODIMP GetObjectAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override { return WBEM_E_NOT_SUPPORTED; }
    STDMETHODIMP PutClass(IWbemClassObject*, LONG, IWbemContext*, IWbemCallResult**) override { return WBEM_E_NOT_SUPPORTED; }
    STDMETHODIMP PutClassAsync(IWbemClassObject*, LONG, IWbemContext*, IWbemObjectSink*) override { return WBEM_E_NOT_SUPPORTED; }
    STDMETHODIMP DeleteClass(const BSTR, LONG, IWbemContext*, IWbemCallResult**) override { return WBEM_E_NOT_SUPPORTED; }
    STDMETHODIMP DeleteClassAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override { return WBEM_E_NOT_SUPPORTED; }
    STDMETHODIMP CreateClassEnum(const BSTR, LONG, IWbemContext*, IEnumWbemClassObject**) override { return WBEM_E_NOT_SUPPORTED; }
    STDMETHODIMP CreateClassEnumAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override { return WBEM_E_NOT_SUPPORTED; }
    STDMETHODIMP PutInstance(IWbemClassObject*, LONG, IWbemContext*, IWbemCallResult**) override { return WBEM_E_NOT_SUPPORTED; }
    STDMETHODIMP PutInstanceAsync(IWbemClassObject*, LONG, IWbemContext*, IWbemObjectSink*) override { return WBEM_E_NOT_SUPPORTED; }
    STDMETHODIMP DeleteInstance(const BSTR, LONG, IWbemContext*, IWbemCallResult**) override { return WBEM_E_NOT_SUPPORTED; }
    STDMETHODIMP DeleteInstanceAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override { return WBEM_E_NOT_SUPPORTED; }
    STDMETHODIMP CreateInstanceEnumAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override { return WBEM_E_NOT_SUPPORTED; }
    STDMETHODIMP ExecQuery(const BSTR, const BSTR, LONG, IWbemContext*, IEnumWbemClassObject**) override { return WBEM_E_NOT_SUPPORTED; }
    STDMETHODIMP ExecQueryAsync(const BSTR, const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override { return WBEM_E_NOT_SUPPORTED; }
    STDMETHODIMP ExecNotificationQuery(const BSTR, const BSTR, LONG, IWbemContext*, IEnumWbemClassObject**) override { return WBEM_E_NOT_SUPPORTED; }
    STDMETHODIMP ExecNotificationQueryAsync(const BSTR, const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override { return WBEM_E_NOT_SUPPORTED; }
    STDMETHODIMP ExecMethod(const BSTR, const BSTR, LONG, IWbemContext*, IWbemClassObject*, IWbemClassObject**, IWbemCallResult**) override { return WBEM_E_NOT_SUPPORTED; }
    STDMETHODIMP ExecMethodAsync(const BSTR, const BSTR, LONG, IWbemContext*, IWbemClassObject*, IWbemObjectSink*) override { return WBEM_E_NOT_SUPPORTED; }
};

class FakeWbemLocator : public FakeObject, public IWbemLocator {
public:
    FAKE_IUNKNOWN(IWbemLocator)
    std::string Label() const override { return "WbemLocator"; }

    STDMETHODIMP ConnectServer(const BSTR resource, const BSTR user, const BSTR password,
                               const BSTR locale, LONG flags, const BSTR authority,
                               IWbemContext* context, IWbemServices** services) override
    {
        // Arguments beyond the namespace show only when they are not the plain ones.
        std::string call = "ConnectServer(" + Narrow(resource);
        if (user)
            call += ", user " + Narrow(user);
        // Only the presence of a password is recorded, not its text.
        if (password)
            call += ", password";
        if (locale)
            call += ", locale " + Narrow(locale);
        if (flags != 0)
            call += ", flags " + std::to_string(flags);
        if (authority)
            call += ", authority " + Narrow(authority);
        if (context)
            call += ", context";
        Record(call + ")");
        *services = nullptr;
        // Follows the same pattern as CreateInstanceEnum: null on failure, and on request null
        // together with success.
        if (FAILED(fakeWmi.connectServerResult))
            return fakeWmi.connectServerResult;
        if (!fakeWmi.servicesNull)
            *services = new FakeWbemServices();
        return fakeWmi.connectServerResult;
    }
};

// The allocator spy behind TaskMemoryWatch. Not a FakeObject: it must outlive DestroyAll,
// since COM may keep it until the last block it saw is freed.
class TaskAllocatorSpy : public IMallocSpy {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        if (iid == IID_IUnknown || iid == IID_IMallocSpy) {
            *object = static_cast<IMallocSpy*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // A static object: COM's references change nothing.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }

    // Returning 0 for a non-empty request makes COM's allocation fail. With refused_ at 2, the
    // first allocation after the locator passes, the second fails and the third passes again,
    // because only the exact number matches.
    STDMETHODIMP_(SIZE_T) PreAlloc(SIZE_T size) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Other threads' allocations pass unchanged and do not advance the count, so background
        // activity cannot shift which one is refused.
        if (!Watched())
            return size;
        if (counting_ && ++sinceLocator_ == refused_)
            return 0;
        return size;
    }
    STDMETHODIMP_(void*) PostAlloc(void* block) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The block is null when the allocation failed, including one refused in PreAlloc, and
        // such attempts are not counted.
        if (Watched() && block) {
            ++allocated_;
            live_.insert(block);
        }
        return block;
    }
    STDMETHODIMP_(void*) PreFree(void* block, BOOL) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Not limited to the watched thread: a block may be freed elsewhere or after the watch has
        // stopped. Erasing an address that was never tracked does nothing.
        live_.erase(block);
        return block;
    }
    STDMETHODIMP_(void) PostFree(BOOL) override {}
    STDMETHODIMP_(SIZE_T) PreRealloc(void* block, SIZE_T size, void** passed, BOOL) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Remembers whether the old block was tracked, so that PostRealloc does not start tracking
        // one that came from outside the watch.
        reallocated_ = live_.erase(block) > 0;
        *passed = block;
        return size;
    }
    STDMETHODIMP_(void*) PostRealloc(void* block, BOOL) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The block may have moved, so its new address is entered. The allocation total stays the
        // same, since resizing is not a new allocation.
        if (reallocated_ && block)
            live_.insert(block);
        return block;
    }
    STDMETHODIMP_(void*) PreGetSize(void* block, BOOL) override { return block; }
    STDMETHODIMP_(SIZE_T) PostGetSize(SIZE_T size, BOOL) override { return size; }
    STDMETHODIMP_(void*) PreDidAlloc(void* block, BOOL) override { return block; }
    STDMETHODIMP_(int) PostDidAlloc(void*, BOOL, int allocated) override { return allocated; }
    STDMETHODIMP_(void) PreHeapMinimize() override {}
    STDMETHODIMP_(void) PostHeapMinimize() override {}

    // Binds the watch to the calling thread and forgets the previous watch's blocks. If one of
    // those is freed later, the erase finds nothing and the new numbers stay right.
    void Start()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        thread_ = GetCurrentThreadId();
        live_.clear();
        allocated_ = 0;
        counting_ = false;
        sinceLocator_ = 0;
        refused_ = 0;
    }
    void Stop()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // No thread is watched from here on. The totals and the set of live blocks are kept, and
        // frees still shrink the set.
        thread_ = 0;
        refused_ = 0;
    }
    void Refuse(int n)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        refused_ = n;
    }
    void LocatorCreated()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Each new locator restarts the count, so the refused number is relative to the latest
        // one.
        counting_ = true;
        sinceLocator_ = 0;
    }
    long Allocated()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return allocated_;
    }
    long Outstanding()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<long>(live_.size());
    }

    // Revoking waits for blocks still out, so a watch may find the spy still in place.
    bool revokePending = false;

private:
    // Call with mutex_ held, because Start and Stop change thread_. Zero means that no watch is
    // running.
    bool Watched() const { return thread_ != 0 && GetCurrentThreadId() == thread_; }

    std::mutex mutex_;
    DWORD thread_ = 0;
    std::set<void*> live_;
    long allocated_ = 0;
    bool counting_ = false;
    int sinceLocator_ = 0;
    // Counted from 1. Zero refuses nothing, since the counter is raised before it is compared.
    int refused_ = 0;
    bool reallocated_ = false;
};

TaskAllocatorSpy taskAllocatorSpy;

} // namespace

// Leaves the allocator spy alone, so a running watch keeps its numbers across a reset.
void ResetFakeWmi()
{
    fakeWmi = FakeWmi();
}

std::wstring XInputDeviceId(WORD vendor, WORD product)
{
    wchar_t id[64];
    // Both numbers are padded to four hex digits: vendor 0x12 and product 0xAB give
    // VID_0012&PID_00AB. A WORD never needs more, so the text is always 41 characters and fits the
    // buffer. The IG_ part is what marks an XInput device in such ids.
    swprintf(id, ARRAYSIZE(id), L"HID\\VID_%04X&PID_%04X&IG_00\\7&1234&0&0000", vendor, product);
    return id;
}

HRESULT CreateWbemLocator(IWbemLocator** locator)
{
    Record("CoCreateInstance(WbemLocator)");
    *locator = nullptr;
    if (FAILED(fakeWmi.createLocatorResult))
        return fakeWmi.createLocatorResult;
    if (!fakeWmi.locatorNull)
        *locator = new FakeWbemLocator();
    // Reached for a null locator with a success code too, but not for a failed creation. The count
    // therefore starts with whatever the caller allocates after this call.
    taskAllocatorSpy.LocatorCreated();
    return fakeWmi.createLocatorResult;
}

TaskMemoryWatch::TaskMemoryWatch()
{
    // A freed BSTR would otherwise wait in oleaut32's cache instead of going back.
    HMODULE oleaut = GetModuleHandleW(L"oleaut32.dll");
    FARPROC setNoCache = oleaut ? GetProcAddress(oleaut, "SetOaNoCache") : nullptr;
    // Without this switch cached strings could look like leaks, so no watch is started at all.
    if (!setNoCache)
        return;
    reinterpret_cast<void(WINAPI*)()>(reinterpret_cast<void*>(setNoCache))();
    const HRESULT registered = CoRegisterMallocSpy(&taskAllocatorSpy);
    // CO_E_OBJISREG means that a spy is already registered. That is acceptable only if it is this
    // one, left over from an earlier watch whose revocation is pending; otherwise this watch stays
    // inactive.
    if (FAILED(registered) && !(registered == CO_E_OBJISREG && taskAllocatorSpy.revokePending))
        return;
    taskAllocatorSpy.revokePending = false;
    // Started only once the spy is known to be in place. The watch follows the thread that runs
    // this constructor.
    taskAllocatorSpy.Start();
    active_ = true;
}

TaskMemoryWatch::~TaskMemoryWatch()
{
    // A watch that never became active must not revoke, as it could remove a spy that someone else
    // registered.
    if (!active_)
        return;
    // Stopped first, so nothing allocated during the revocation is counted.
    taskAllocatorSpy.Stop();
    // COM reports failure while blocks allocated under the spy are still out. The flag tells the
    // next watch that it may carry on with the registered spy.
    taskAllocatorSpy.revokePending = FAILED(CoRevokeMallocSpy());
}

// The number belongs to the one shared spy, not to this object, and covers the period since the
// last Start.
long TaskMemoryWatch::Allocated() const
{
    return taskAllocatorSpy.Allocated();
}

// Blocks allocated on the watched thread and not yet freed. Zero after the caller's cleanup means
// that nothing it allocated there is left.
long TaskMemoryWatch::Outstanding() const
{
    return taskAllocatorSpy.Outstanding();
}

// Must follow construction, since Start clears the number. With n at 1, the first allocation after
// the locator fails.
void TaskMemoryWatch::RefuseAfterLocator(int n)
{
    taskAllocatorSpy.Refuse(n);
}
