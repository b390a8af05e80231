// Reference counting shared by every fake COM object.
#include "tests/fakes/fake_com.h"

#include "tests/fakes/fake_platform.h"

#include <algorithm>
#include <set>
#include <vector>

namespace {

// Every object enters this list when it is constructed and stays there at a count of zero, so a
// late call can still be counted and SaveCounts can still read it. Memory is given back through
// DestroyAll or DestroyReleased, not by Release. A restore moves objects between this list and
// PutAside, and a pointer is in one of the two, never in both, so DestroyAll deletes it once.
std::vector<FakeObject*>& Objects()
{
    static std::vector<FakeObject*> objects;
    return objects;
}

// Objects that a restore took out of Objects(): alive, uncounted.
std::set<FakeObject*>& PutAside()
{
    static std::set<FakeObject*> putAside;
    return putAside;
}

long overReleases = 0;
long callsAfterRelease = 0;

} // namespace

long FakeObject::Held()
{
    long held = 0;
    for (const FakeObject* object : Objects())
        held += object->references_ > 0;
    return held;
}

long FakeObject::OverReleases()
{
    return overReleases;
}

long FakeObject::CallsAfterRelease()
{
    return callsAfterRelease;
}

void FakeObject::DestroyAll()
{
    for (FakeObject* object : Objects())
        delete object;
    Objects().clear();
    for (FakeObject* object : PutAside())
        delete object;
    PutAside().clear();
    overReleases = 0;
    callsAfterRelease = 0;
}

void FakeObject::DestroyReleased()
{
    // Released objects move to the tail and are freed there, while the held ones keep their
    // creation order. A snapshot that lists a freed object can no longer be restored.
    std::vector<FakeObject*>& objects = Objects();
    auto held = std::stable_partition(objects.begin(), objects.end(),
                                      [](const FakeObject* object) { return object->references_ > 0; });
    for (auto it = held; it != objects.end(); ++it)
        delete *it;
    objects.erase(held, objects.end());
}

FakeObject::Counts FakeObject::SaveCounts()
{
    Counts counts = {{}, overReleases, callsAfterRelease};
    for (FakeObject* object : Objects())
        counts.objects.emplace_back(object, object->references_);
    return counts;
}

void FakeObject::RestoreCounts(const Counts& counts)
{
    std::vector<FakeObject*>& objects = Objects();
    // Everything is set aside first, then the snapshot's objects are taken back, which also
    // revives one that an earlier restore had set aside. With A and B listed and only A saved, B
    // stays aside.
    PutAside().insert(objects.begin(), objects.end());
    objects.clear();
    for (const auto& [object, references] : counts.objects) {
        PutAside().erase(object);
        object->references_ = references;
        objects.push_back(object);
    }
    overReleases = counts.overReleases;
    callsAfterRelease = counts.callsAfterRelease;
}

FakeObject::FakeObject()
{
    Objects().push_back(this);
}

ULONG FakeObject::AddReference()
{
    return ++references_;
}

void FakeObject::NoteCall() const
{
    if (references_ == 0)
        ++callsAfterRelease;
}

ULONG FakeObject::ReleaseReference()
{
    RecordFakeCall(Label() + ".Release");
    // The count is unsigned: going below zero would wrap to a huge value, and Held would take the
    // object for a held one.
    if (references_ == 0) {
        ++overReleases;
        return 0;
    }
    return --references_;
}
