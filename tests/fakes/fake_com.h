// A base for the fake COM objects. Each counts its references; none is freed before
// DestroyAll, which ResetFakePlatform calls, so a test can tell an object still held from
// one released too often. Only a long run frees its released objects as it goes.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

class FakeObject {
public:
    // Objects whose references have not all been released.
    static long Held();
    // Release calls on objects that had no reference left.
    static long OverReleases();
    // Other calls on objects that had no reference left, and returns into them from a
    // callback: the real object would have been freed.
    static long CallsAfterRelease();
    static void DestroyAll();
    // Frees the objects with no reference left, for runs too long to keep them all.
    static void DestroyReleased();

    // The objects and their references, and the counts of misuse, at one moment. A fake keeps
    // the rest of what it answers in fakePlatform and fakeWmi, except the WMI enumerator's
    // place, and a scan lets its enumerator go before it ends.
    struct Counts {
        std::vector<std::pair<FakeObject*, ULONG>> objects;
        long overReleases;
        long callsAfterRelease;
    };
    static Counts SaveCounts();
    // Back to the objects and counts saved. The objects made since are put aside, not freed,
    // for another snapshot may hold them; DestroyAll frees them.
    static void RestoreCounts(const Counts& counts);

    ULONG References() const { return references_; }
    // The name under which the object's Release calls are recorded.
    virtual std::string Label() const = 0;

protected:
    FakeObject();
    virtual ~FakeObject() = default;
    ULONG AddReference();
    ULONG ReleaseReference();
    // Each method of a fake calls this first, and again when a callback returns to it.
    void NoteCall() const;

private:
    ULONG references_ = 1;
};

// The IUnknown methods of a fake that implements Interface (and IUnknown).
#define FAKE_IUNKNOWN(Interface)                                      \
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override   \
    {                                                                 \
        if (iid == IID_IUnknown || iid == IID_##Interface) {          \
            *object = static_cast<Interface*>(this);                  \
            AddReference();                                           \
            return S_OK;                                              \
        }                                                             \
        *object = nullptr;                                            \
        return E_NOINTERFACE;                                         \
    }                                                                 \
    STDMETHODIMP_(ULONG) AddRef() override { return AddReference(); } \
    STDMETHODIMP_(ULONG) Release() override { return ReleaseReference(); }
