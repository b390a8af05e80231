// Telling XInput products by their Plug and Play ids, and the WMI query that lists them.
#include "controllers/xinput_product.h"

#include "tests/fakes/fake_platform.h"
#include "tests/fakes/fake_wmi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The key fills the first field and the other bytes spell PIDVID, the form DirectInput gives the
// product GUID of a Plug and Play device. The vendor id is the low half of the key and the product
// id the high half, so vendor 0x045E with product 0x028E makes 0x028E045E.
GUID ProductGuid(DWORD productKey)
{
    return GUID{productKey, 0, 0, {0, 0, 'P', 'I', 'D', 'V', 'I', 'D'}};
}

// The identification as a scan makes it: the one id listed by WMI, walked once, and the
// product looked up in the list of XInput products that the walk gave.
bool NamesProduct(const std::wstring& identifier, DWORD productKey)
{
    // The fakes are global, so they are reset before the lookup, to drop what an earlier test set,
    // and again after it, to leave nothing behind. The answer is held in a local because the
    // second reset must come after the query.
    ResetFakePlatform();
    // This replaces the default ids of the fake, so the answer can come from this one identifier
    // only.
    fakeWmi.deviceIds = {identifier};
    const bool names = IsXInputProduct(ListXInputProducts(), ProductGuid(productKey));
    ResetFakePlatform();
    return names;
}

// One row of the identifier tables: the text that WMI lists, the key looked up, and whether the
// lookup should find it. The behaviour text is printed when a row fails.
struct IdentifierCase {
    const char* behaviour;
    std::wstring identifier;
    DWORD productKey;
    bool names;
};

TEST(XInputProductIdentifiers, ReadsIdsOnlyFromXInputIdentifiers)
{
    // Vendor 1234 goes into the low half and product ABCD into the high half, which gives the key
    // 0xABCD1234.
    const std::wstring pad = L"HID\\VID_1234&PID_ABCD&IG_00\\7&2A1B&0&0000";
    // A missing or unreadable id counts as 0 and does not drop the entry, so several rows come in
    // pairs: the key with a zero half is found, the key with the real id is not. VID_12345 still
    // reads as 1234, since the fifth digit is ignored. The row with 6000 leading characters passes
    // only if the identifier is read to its end, however long it is. The last two rows separate a
    // listed key 0 from an empty list.
    const IdentifierCase cases[] = {
        {"IG_ with both ids names the key they make", pad, 0xABCD1234, true},
        {"the vendor id is the low half, the product id the high", pad, 0x1234ABCD, false},
        {"one digit off is another product", pad, 0xABCD1235, false},
        {"without IG_ equal ids name nothing",
         L"HID\\VID_1234&PID_ABCD\\7&2A1B&0&0000", 0xABCD1234, false},
        {"lower-case ig_ is no XInput mark",
         L"HID\\VID_1234&PID_ABCD&ig_00\\7&2A1B&0&0000", 0xABCD1234, false},
        {"lower-case hex digits read like upper-case",
         L"HID\\VID_1234&PID_abcd&IG_00", 0xABCD1234, true},
        {"at most four digits are read", L"HID\\VID_12345&PID_ABCD&IG_00", 0xABCD1234, true},
        {"a missing VID_ reads vendor 0",
         L"HID\\PID_ABCD&IG_00\\7&2A1B&0&0000", 0xABCD0000, true},
        {"a missing VID_ matches no real vendor",
         L"HID\\PID_ABCD&IG_00\\7&2A1B&0&0000", 0xABCD1234, false},
        {"a missing PID_ reads product 0",
         L"HID\\VID_1234&IG_00\\7&2A1B&0&0000", 0x00001234, true},
        {"a missing PID_ matches no real product",
         L"HID\\VID_1234&IG_00\\7&2A1B&0&0000", 0xABCD1234, false},
        {"a non-hex character after VID_ reads vendor 0",
         L"HID\\VID_G234&PID_ABCD&IG_00", 0xABCD0000, true},
        {"a later VID_ is not read",
         L"HID\\VID_1234&PID_ABCD&IG_00\\VID_5678", 0xABCD1234, true},
        {"an unreadable first VID_ is not replaced by a later one",
         L"HID\\VID_&PID_ABCD&IG_00\\VID_5678", 0xABCD0000, true},
        {"a later PID_ is not read",
         L"HID\\VID_1234&PID_ABCD&IG_00\\PID_5678", 0xABCD1234, true},
        {"VID_ at the very end reads vendor 0", L"HID\\PID_ABCD&IG_00\\VID_", 0xABCD0000, true},
        {"PID_ at the very end reads product 0", L"HID\\VID_1234&IG_00\\PID_", 0x00001234, true},
        {"ids near the end of a very long identifier",
         std::wstring(6000, L'X') + L"\\VID_1234&PID_ABCD&IG_00", 0xABCD1234, true},
        {"IG_ alone names key 0", L"IG_", 0, true},
        {"an empty identifier names nothing, not even key 0", L"", 0, false},
    };
    // Each row runs a whole fake query of its own, and EXPECT lets the later rows run after one
    // has failed.
    for (const IdentifierCase& row : cases) {
        EXPECT_EQ(NamesProduct(row.identifier, row.productKey), row.names) << row.behaviour;
    }
}

// Over Bluetooth the ids follow "VID&" and "PID&", each a run of hex digits that begins with
// where the id comes from: four digits over Classic ("0002": a USB vendor id), two over LE.
TEST(XInputProductIdentifiers, ReadsThePadIdsOfBluetoothIdentifiers)
{
    // The vendor digits are 0002045e, and the last four, 045e, are the vendor id. With product
    // 0b13 the key is 0x0B13045E.
    const std::wstring classic =
        L"HID\\{00001124-0000-1000-8000-00805f9b34fb}_VID&0002045e_PID&0b13&IG_00\\9&2A1B3C4D&0&0000";
    // Here the run is 02045e, only six digits long. Skipping a fixed four digits would leave 5e,
    // whereas taking the last four gives 045e for both forms. A REV& part also stands between the
    // product id and IG_00.
    const std::wstring le =
        L"HID\\{00001812-0000-1000-8000-00805f9b34fb}_Dev_VID&02045e_PID&0b13_REV&0509&IG_00\\9&1F2E&0&0000";
    // Short runs are read whole: 45e gives 0x045E and b13 gives 0x0B13. In the full-width row the
    // run stops at the first character that is no ASCII hex digit, so 0002 is all there is and
    // becomes the vendor id. Its literal is split in two because the E would otherwise be taken as
    // part of the hex escape before it. The rows that mix both forms show that VID_ goes before
    // VID& wherever each stands, and that an unreadable VID_ still settles the vendor as 0.
    const IdentifierCase cases[] = {
        {"Classic, as the pad reports it", classic, 0x0B13045E, true},
        {"LE, as the pad reports it", le, 0x0B13045E, true},
        {"Classic, upper-cased as WMI lists it",
         L"HID\\{00001124-0000-1000-8000-00805F9B34FB}_VID&0002045E_PID&0B13&IG_00\\9&2A1B3C4D&0&0000", 0x0B13045E,
         true},
        {"digits of mixed case", L"HID\\{00001124}_VID&0002045E_PID&0b13&IG_00", 0x0B13045E, true},
        {"Classic's source digits are no vendor id", classic, 0x0B130002, false},
        {"LE's source digits are no vendor id", le, 0x0B130002, false},
        {"VID& with no digits reads vendor 0", L"HID\\{00001124}_VID&_PID&0b13&IG_00", 0x0B130000, true},
        {"VID& with no digits matches no real vendor", L"HID\\{00001124}_VID&_PID&0b13&IG_00", 0x0B13045E, false},
        {"PID& with no digits reads product 0", L"HID\\{00001124}_VID&0002045e_PID&&IG_00", 0x0000045E, true},
        {"fewer digits than four are the whole id", L"HID\\{00001124}_VID&45e_PID&b13&IG_00", 0x0B13045E, true},
        {"a run far longer than any source keeps its last four digits",
         L"HID\\{00001124}_VID&" + std::wstring(300, L'F') + L"045e_PID&0b13&IG_00", 0x0B13045E, true},
        {"without IG_ a Bluetooth id names nothing", L"HID\\{00001124}_VID&0002045e_PID&0b13\\9&2A1B", 0x0B13045E,
         false},
        {"a USB VID_ is read before any VID&", L"HID\\VID_1234&PID_ABCD&IG_00\\VID&00025678", 0xABCD1234, true},
        {"an unreadable VID_ is not replaced by a VID&", L"HID\\VID_&PID_ABCD&IG_00&VID&00021234", 0xABCD0000, true},
        {"each id takes the form it has", L"HID\\VID_1234&PID&0002ABCD&IG_00", 0xABCD1234, true},
        {"the first VID& counts", L"HID\\{00001124}_VID&0002045e_PID&0b13&IG_00\\VID&00021234", 0x0B13045E, true},
        {"full-width digits are no hex digits", L"HID\\{00001124}_VID&0002\xFF10\xFF14\xFF15"
                                                L"E_PID&0b13&IG_00",
         0x0B130002, true},
        {"a lower-case vid& is no id", L"HID\\{00001124}_vid&0002045e_PID&0b13&IG_00", 0x0B130000, true},
    };
    for (const IdentifierCase& row : cases) {
        EXPECT_EQ(NamesProduct(row.identifier, row.productKey), row.names) << row.behaviour;
    }
}

// WMI's status codes are an enumeration wider than HRESULT.
HRESULT Wbem(WBEMSTATUS status)
{
    // The cast keeps the bit pattern, so an error code such as WBEM_E_FAILED still has its top bit
    // set and counts as a failed HRESULT.
    return static_cast<HRESULT>(status);
}

// Product 0x028E in the high half, vendor 0x045E in the low half. It must stay in step with the
// ids in Pad(), since the tests expect this key wherever they list that identifier.
constexpr DWORD kPadKey = 0x028E045E;

std::wstring Pad()
{
    // The arguments are vendor first, then product, the reverse of how the two halves read in the
    // key.
    return XInputDeviceId(0x045E, 0x028E);
}

// Ordinary ids, told apart by their number.
std::vector<std::wstring> OrdinaryIds(size_t count)
{
    // None of these ids contains IG_, so they fill batches without adding to the product list. A
    // count of 0 gives an empty list.
    std::vector<std::wstring> ids;
    for (size_t i = 0; i < count; ++i)
        ids.push_back(L"ROOT\\LEGACY\\" + std::to_wstring(i));
    return ids;
}

std::string ObjectRelease(const std::wstring& id)
{
    // Builds the log entry of the fake for releasing the object with this id. Each wide character
    // is narrowed on its own, which is exact only for ASCII, so ids passed here must be plain
    // ASCII.
    return "WbemObject(" + std::string(id.begin(), id.end()) + ").Release";
}

size_t CallCount(const std::string& prefix)
{
    // Callers pass the opening parenthesis as part of the prefix, so that a longer name with the
    // same beginning is not counted.
    return FakeCallsStartingWith(prefix).size();
}

// The calls other than releases: how far the query got.
std::vector<std::string> Steps()
{
    // With releases left out, a test can compare the steps of the query alone and check the
    // releases apart from them.
    std::vector<std::string> steps;
    for (const std::string& call : fakePlatform.calls) {
        if (call.find(".Release") == std::string::npos)
            steps.push_back(call);
    }
    return steps;
}

// Releases of the locator, the namespace and the enumerator, in order.
std::vector<std::string> InterfaceReleases()
{
    std::vector<std::string> releases;
    for (const std::string& call : fakePlatform.calls) {
        // Releasing the IClientSecurity interface is also logged as WbemServices.Release, so a
        // query with proxySecurity turned on would show that name twice here. The tests that use
        // this helper leave it off.
        if (call == "WbemLocator.Release" || call == "WbemServices.Release" ||
            call == "WbemEnumerator.Release")
            releases.push_back(call);
    }
    return releases;
}

std::vector<std::string> ObjectReleases()
{
    // The log entries carry the id, so the result shows which object was released and in what
    // order, not just how many were.
    return FakeCallsStartingWith("WbemObject(");
}

// How the objects were examined: each Get, and when each object was let go.
std::vector<std::string> GetsAndObjectReleases()
{
    std::vector<std::string> examined;
    for (const std::string& call : fakePlatform.calls) {
        // Searching backwards from position 0 can match only at the start of the string, which
        // makes this a test for the prefix.
        if (call.rfind("Get(", 0) == 0 || call.rfind("WbemObject(", 0) == 0)
            examined.push_back(call);
    }
    return examined;
}

// Gives each query test fresh fakes and a watch on COM task memory, which is where BSTRs are
// allocated, so that a test can end with ExpectNothingLeft().
class XInputProductQuery : public testing::Test {
protected:
    void SetUp() override
    {
        // The reset comes before the watch starts, so whatever memory it touches stays out of the
        // counts.
        ResetFakePlatform();
        watch_ = std::make_unique<TaskMemoryWatch>();
        // Without a working watch, a count of 0 outstanding strings would prove nothing. A fatal
        // failure in SetUp keeps the test body from running.
        ASSERT_TRUE(watch_->Active()) << "the COM task allocator cannot be watched";
    }
    void TearDown() override
    {
        // The reverse of the order in SetUp: the watch ends first, so the reset is again outside
        // it.
        watch_.reset();
        ResetFakePlatform();
    }

    // Every object released exactly as often as it was handed out, every string freed.
    void ExpectNothingLeft()
    {
        EXPECT_EQ(FakeObject::Held(), 0);
        EXPECT_EQ(FakeObject::OverReleases(), 0);
        EXPECT_EQ(watch_->Outstanding(), 0);
    }

    // One watch serves a whole test, with all rows of its table, unless the test makes a new one.
    // The test of refused allocations does so to count from 0 in each round.
    std::unique_ptr<TaskMemoryWatch> watch_;
};

using Products = std::vector<DWORD>;

TEST_F(XInputProductQuery, AsksWmiForDeviceIdsAndReleasesInOrder)
{
    // Neither neighbour has an IG_ part, though the second does have a vendor and a product id.
    // With the pad between them, the list is right only if the walk goes past an ordinary id and
    // does not depend on the match being first or last.
    const std::wstring before = L"ROOT\\WINE\\WINEBUS";
    const std::wstring after = L"HID\\VID_845E&PID_0001\\0&0000&0&0";
    fakeWmi.deviceIds = {before, Pad(), after};

    EXPECT_EQ(ListXInputProducts(), Products{kPadKey});

    // Every object is read and let go in turn; the walk ends at the batch that brings nothing.
    const std::vector<std::string> expected = {
        "CoCreateInstance(WbemLocator)",
        "ConnectServer(\\\\.\\root\\cimv2)",
        // CoSetProxyBlanket asking for the proxy's security.
        "WbemServices.QueryInterface(IClientSecurity)",
        "CreateInstanceEnum(Win32_PNPEntity, 0)",
        "Next(10000, 20)",
        "Get(DeviceID)",
        ObjectRelease(before),
        "Get(DeviceID)",
        ObjectRelease(Pad()),
        "Get(DeviceID)",
        ObjectRelease(after),
        "Next(10000, 20)",
        "WbemEnumerator.Release",
        "WbemLocator.Release",
        "WbemServices.Release",
    };
    // The whole log is compared, so an extra call or a changed order fails as well. Three objects
    // do not fill a batch of 20, yet Next is asked again: a short batch is not taken as the end.
    // The interfaces go in the order enumerator, locator, namespace.
    EXPECT_EQ(fakePlatform.calls, expected);
    ExpectNothingLeft();
}

TEST_F(XInputProductQuery, SetsTheProxyBlanketAndGoesOnWhateverItAnswers)
{
    // The text follows the order of the arguments: authentication service, authorization service,
    // server principal name, authentication level, impersonation level, client identity and
    // capabilities. The two nulls are the principal name and the identity.
    const std::string blanket =
        "SetBlanket(namespace, " + std::to_string(RPC_C_AUTHN_WINNT) + ", " +
        std::to_string(RPC_C_AUTHZ_NONE) + ", null, " + std::to_string(RPC_C_AUTHN_LEVEL_CALL) +
        ", " + std::to_string(RPC_C_IMP_LEVEL_IMPERSONATE) + ", null, " +
        std::to_string(EOAC_NONE) + ")";
    // The last two rows expect the same calls, so a refused blanket changes nothing in the query.
    // The release in them is that of the IClientSecurity interface, which must go before the
    // enumeration starts.
    const struct {
        const char* behaviour;
        bool proxySecurity;
        HRESULT setBlanketResult;
        std::vector<std::string> between; // calls between ConnectServer and CreateInstanceEnum
    } cases[] = {
        {"no IClientSecurity, as in-process WMI", false, S_OK, {"WbemServices.QueryInterface(IClientSecurity)"}},
        {"a proxy that takes the blanket",
         true,
         S_OK,
         {"WbemServices.QueryInterface(IClientSecurity)", blanket, "WbemServices.Release"}},
        {"a proxy that refuses it",
         true,
         E_ACCESSDENIED,
         {"WbemServices.QueryInterface(IClientSecurity)", blanket, "WbemServices.Release"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.behaviour);
        ResetFakePlatform();
        fakeWmi.deviceIds = {Pad()};
        fakeWmi.proxySecurity = row.proxySecurity;
        fakeWmi.setBlanketResult = row.setBlanketResult;

        EXPECT_EQ(ListXInputProducts(), Products{kPadKey});

        const std::vector<std::string>& calls = fakePlatform.calls;
        const auto connected =
            std::find(calls.begin(), calls.end(), "ConnectServer(\\\\.\\root\\cimv2)");
        const auto enumerated =
            std::find(calls.begin(), calls.end(), "CreateInstanceEnum(Win32_PNPEntity, 0)");
        // If ConnectServer was never logged, the search gives the end of the log, which is not
        // before anything, and the test stops here. That keeps connected + 1 below from stepping
        // past the end.
        ASSERT_TRUE(connected < enumerated);
        // The range leaves out both ConnectServer and CreateInstanceEnum, so it holds just the
        // calls made for the proxy.
        EXPECT_EQ(std::vector<std::string>(connected + 1, enumerated), row.between);
        ExpectNothingLeft();
    }
}

TEST_F(XInputProductQuery, FreesEveryStringItAndWmiAllocated)
{
    // With the pad this makes 31 ids, a full batch of 20 and one of 11, so strings from more than
    // one batch must be freed.
    fakeWmi.deviceIds = OrdinaryIds(30);
    fakeWmi.deviceIds.push_back(Pad());

    EXPECT_EQ(ListXInputProducts(), Products{kPadKey});

    // One string for each id, ordinary or not, since the id must be read before it can be judged.
    EXPECT_EQ(fakeWmi.stringsHandedOut, 31);
    // Its own three names as well as the ids: proof the watch saw the strings at all.
    EXPECT_GE(watch_->Allocated(), 3 + fakeWmi.stringsHandedOut);
    ExpectNothingLeft();
}

TEST_F(XInputProductQuery, AnswersFalseWhenNoIdNamesTheProduct)
{
    struct Case {
        const char* behaviour;
        std::vector<std::wstring> ids;
        DWORD productKey;
        // The walk makes one call for each batch of up to 20 objects and a last one that brings
        // nothing. No ids need 1 call; 41 ids come as 20, 20 and 1 and need 4.
        size_t nextCalls;
    } cases[] = {
        {"no entity at all", {}, kPadKey, 1},
        // 0x0001845E is the vendor and product of an id there, but it carries no "IG_".
        {"a fresh Wine prefix", FakeWmi().deviceIds, 0x0001845E, 2},
        {"another pad's ids", {XInputDeviceId(0x045E, 0x02FF)}, kPadKey, 2},
        {"41 ordinary ids", OrdinaryIds(41), kPadKey, 4},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.behaviour);
        ResetFakePlatform();
        fakeWmi.deviceIds = row.ids;

        // For the other pad the list is not empty: it holds 0x02FF045E, and the lookup has to turn
        // down a key that shares its vendor half.
        EXPECT_FALSE(IsXInputProduct(ListXInputProducts(), ProductGuid(row.productKey)));

        EXPECT_EQ(CallCount("Next("), row.nextCalls);
        EXPECT_EQ(CallCount("Get("), row.ids.size());
        ExpectNothingLeft();
    }
}

// Stopping at a match would save nothing: the whole list comes before the first object.
TEST_F(XInputProductQuery, WalksEveryBatchWhereverTheMatchLies)
{
    struct Case {
        const char* behaviour;
        size_t ordinaryBefore;
        size_t ordinaryAfter;
        // The pad adds one to the two counts. 0 + 1 + 30 is 31 ids, in batches of 20 and 11, so 3
        // calls with the empty one; 19 + 1 + 30 is 50, in batches of 20, 20 and 10, so 4.
        size_t nextCalls;
    } cases[] = {
        {"first in the first batch", 0, 30, 3},
        {"last in the first batch", 19, 30, 4},
        {"first in the second batch", 20, 5, 3},
        {"in the third batch of more than 40", 45, 4, 4},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.behaviour);
        ResetFakePlatform();
        // The reference must be used after the reset, which would otherwise undo what was written
        // through it.
        std::vector<std::wstring>& ids = fakeWmi.deviceIds;
        ids = OrdinaryIds(row.ordinaryBefore);
        ids.push_back(Pad());
        // The numbers start again at 0, but the other prefix keeps each id unique, so the order of
        // releases can be checked exactly.
        for (size_t i = 0; i < row.ordinaryAfter; ++i)
            ids.push_back(L"PCI\\VEN_" + std::to_wstring(i));

        EXPECT_EQ(ListXInputProducts(), Products{kPadKey});

        EXPECT_EQ(CallCount("Next("), row.nextCalls);
        EXPECT_EQ(CallCount("Get("), ids.size());
        // Every object handed out, each released once, in order.
        std::vector<std::string> expected;
        for (const std::wstring& id : ids)
            expected.push_back(ObjectRelease(id));
        EXPECT_EQ(ObjectReleases(), expected);
        EXPECT_EQ(InterfaceReleases(),
                  (std::vector<std::string>{"WbemEnumerator.Release", "WbemLocator.Release",
                                            "WbemServices.Release"}));
        ExpectNothingLeft();
    }
}

TEST_F(XInputProductQuery, ListsEveryXInputIdInWmisOrder)
{
    const std::wstring second = XInputDeviceId(0x045E, 0x0B12);
    const std::wstring bluetooth =
        L"HID\\{00001124-0000-1000-8000-00805F9B34FB}_VID&0002045E_PID&0B13&IG_00\\9&2A1B3C4D&0&0000";
    fakeWmi.deviceIds = OrdinaryIds(25);
    // Position 3 falls in the first batch of 20 and position 22 in the second. The pad goes in
    // first, so the 22 already counts it.
    fakeWmi.deviceIds.insert(fakeWmi.deviceIds.begin() + 3, Pad());
    fakeWmi.deviceIds.insert(fakeWmi.deviceIds.begin() + 22, second);
    fakeWmi.deviceIds.push_back(bluetooth);
    // Wine lists the one pad twice, under HID and under its XInput bus.
    fakeWmi.deviceIds.push_back(L"WINEXINPUT\\VID_045E&PID_028E&IG_00\\1");

    // The list is neither sorted nor cleared of duplicates: the pad appears first and last because
    // WMI lists it at both places. For a lookup the repeated key makes no difference.
    EXPECT_EQ(ListXInputProducts(), (Products{kPadKey, 0x0B12045E, 0x0B13045E, kPadKey}));
    ExpectNothingLeft();
}

TEST_F(XInputProductQuery, ExaminesShortAndTimedOutBatches)
{
    struct Case {
        const char* behaviour;
        int call;
        // The status and the number of objects handed out by the Next call with the given number,
        // counted from 1. Calls without an entry answer as usual.
        FakeNextAnswer answer;
        size_t ordinaryBefore;
        // In the first row there are 5 + 2 = 7 objects, which come as 3, 4 and none, so 3 calls.
        // In the last there are 23, which come as 20, 1, 2 and none, so 4. Only a batch without
        // objects ends the walk, whatever success status comes with the others.
        size_t nextCalls;
    } cases[] = {
        {"a short first batch", 1, {Wbem(WBEM_S_FALSE), 3}, 5, 3},
        {"a timed-out first batch", 1, {Wbem(WBEM_S_TIMEDOUT), 3}, 5, 3},
        {"a timed-out first batch holding the match", 1, {Wbem(WBEM_S_TIMEDOUT), 6}, 5, 3},
        {"a timed-out single object in the second batch", 2, {Wbem(WBEM_S_TIMEDOUT), 1}, 21, 4},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.behaviour);
        ResetFakePlatform();
        fakeWmi.deviceIds = OrdinaryIds(row.ordinaryBefore);
        fakeWmi.deviceIds.push_back(Pad());
        fakeWmi.deviceIds.push_back(L"ROOT\\WINE\\WINEUSB");
        fakeWmi.nextAnswers[row.call] = row.answer;

        EXPECT_EQ(ListXInputProducts(), Products{kPadKey});

        EXPECT_EQ(CallCount("Next("), row.nextCalls);
        // The ordinary ids, the pad and the one after it: each object is read once, with none lost
        // or read twice around the short batch.
        EXPECT_EQ(CallCount("Get("), row.ordinaryBefore + 2);
        ExpectNothingLeft();
    }
}

TEST_F(XInputProductQuery, SkipsAnObjectWithoutAStringIdAndFindsALaterMatch)
{
    // The skipped object carries an XInput id of its own, so reading it would list it.
    const std::wstring unreadable = XInputDeviceId(0x045E, 0x0B12);
    // The rows fail at different points: the call itself, the type of the value, and last a value
    // of the right type whose string is null. The VT_UNKNOWN row also needs the unwanted value
    // cleared, or its object would still be held at the end.
    const struct {
        const char* behaviour;
        FakeDeviceIdValue value;
    } cases[] = {
        {"Get fails", FakeDeviceIdValue::GetFails},
        {"VT_NULL", FakeDeviceIdValue::Empty},
        {"VT_I4", FakeDeviceIdValue::Integer},
        {"VT_UNKNOWN, which only VariantClear releases", FakeDeviceIdValue::Object},
        {"a null BSTR", FakeDeviceIdValue::NullString},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.behaviour);
        ResetFakePlatform();
        fakeWmi.deviceIds = {unreadable, L"ROOT\\WINE\\WINEBUS", Pad()};
        fakeWmi.values[unreadable] = row.value;

        EXPECT_EQ(ListXInputProducts(), Products{kPadKey});

        // All three objects are asked for their id, so an unreadable one neither ends the walk nor
        // discards the list.
        EXPECT_EQ(CallCount("Get("), 3u);
        const std::vector<std::string> examined = GetsAndObjectReleases();
        // Guards the index below, which would be out of range if the walk had stopped early.
        ASSERT_GE(examined.size(), 2u);
        // Entry 0 is the Get of the first object. Its release must come directly after, before the
        // next object is read, even though it gave no usable id.
        EXPECT_EQ(examined[1], ObjectRelease(unreadable));
        ExpectNothingLeft();
    }
}

TEST_F(XInputProductQuery, AnswersFalseAndReleasesEverythingWhenAStepFails)
{
    // The calls of a query up to the enumeration. Each case reaches some first part of them, and
    // the step that fails counts as reached, because the fake logs it too.
    const std::vector<std::string> start = {"CoCreateInstance(WbemLocator)",
                                            "ConnectServer(\\\\.\\root\\cimv2)",
                                            "WbemServices.QueryInterface(IClientSecurity)",
                                            "CreateInstanceEnum(Win32_PNPEntity, 0)"};
    const std::vector<std::string> all = {"WbemEnumerator.Release", "WbemLocator.Release",
                                          "WbemServices.Release"};
    struct Case {
        const char* behaviour;
        // Run after the reset in the loop, which would otherwise wipe out the fault it sets.
        std::function<void()> inject;
        size_t stepsReached; // of start
        size_t nextCalls;
        std::vector<std::string> interfaceReleases;
    };
    const std::vector<std::string> locator = {"WbemLocator.Release"};
    const std::vector<std::string> namespaceToo = {"WbemLocator.Release", "WbemServices.Release"};
    // Some rows return success with a null pointer, so a success code alone must not be enough to
    // go on. The interfaces released are those obtained before the failure, in the same order as
    // after a full walk. The last two rows hand out nothing under a success status, which ends the
    // walk even though the fake still has ids to give.
    const Case cases[] = {
        {"the locator cannot be created",
         [] { fakeWmi.createLocatorResult = REGDB_E_CLASSNOTREG; },
         1,
         0,
         {}},
        {"the locator comes back null", [] { fakeWmi.locatorNull = true; }, 1, 0, {}},
        {"ConnectServer fails",
         [] { fakeWmi.connectServerResult = Wbem(WBEM_E_INVALID_NAMESPACE); }, 2, 0, locator},
        {"ConnectServer gives no namespace", [] { fakeWmi.servicesNull = true; }, 2, 0, locator},
        {"CreateInstanceEnum fails",
         [] { fakeWmi.createInstanceEnumResult = Wbem(WBEM_E_INVALID_CLASS); }, 4, 0, namespaceToo},
        {"CreateInstanceEnum gives no enumerator",
         [] { fakeWmi.enumeratorNull = true; }, 4, 0, namespaceToo},
        {"the first Next fails",
         [] { fakeWmi.nextAnswers[1] = {Wbem(WBEM_E_FAILED), 0}; }, 4, 1, all},
        {"the third Next fails",
         [] { fakeWmi.nextAnswers[3] = {Wbem(WBEM_E_TRANSPORT_FAILURE), 0}; }, 4, 3, all},
        {"Next times out with nothing",
         [] { fakeWmi.nextAnswers[1] = {Wbem(WBEM_S_TIMEDOUT), 0}; }, 4, 1, all},
        {"Next succeeds with nothing",
         [] { fakeWmi.nextAnswers[2] = {Wbem(WBEM_S_NO_ERROR), 0}; }, 4, 2, all},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.behaviour);
        ResetFakePlatform();
        // The match lies beyond the failure: the walk must not go on past it.
        fakeWmi.deviceIds = OrdinaryIds(45);
        fakeWmi.deviceIds.push_back(Pad());
        row.inject();

        EXPECT_FALSE(IsXInputProduct(ListXInputProducts(), ProductGuid(kPadKey)));

        // Takes the first stepsReached entries, so that number must not exceed the four in start.
        std::vector<std::string> steps(start.begin(), start.begin() + row.stepsReached);
        for (size_t i = 0; i < row.nextCalls; ++i) {
            steps.push_back("Next(10000, 20)");
            // Each Next but the last brings a full batch of 20, and the last brings nothing. When
            // the third fails, that makes Next, 20 Gets, Next, 20 Gets and Next, with no Get after
            // it.
            const size_t examined = i + 1 < row.nextCalls ? 20 : 0;
            steps.insert(steps.end(), examined, "Get(DeviceID)");
        }
        EXPECT_EQ(Steps(), steps);
        EXPECT_EQ(InterfaceReleases(), row.interfaceReleases);
        ExpectNothingLeft();
    }
}

// A walk that fails part-way lists nothing, not even what it read before the failure; one
// that ends, however it says so, lists what it read.
TEST_F(XInputProductQuery, ListsNothingFromAWalkThatFailsPartWay)
{
    const struct {
        const char* behaviour;
        // Also the number of Next calls expected, since each of these answers ends the walk.
        int call;
        FakeNextAnswer answer;
        Products listed;
    } cases[] = {
        {"the second Next fails", 2, {Wbem(WBEM_E_FAILED), 0}, {}},
        {"the third Next fails", 3, {Wbem(WBEM_E_TRANSPORT_FAILURE), 0}, {}},
        {"the second Next ends the list", 2, {Wbem(WBEM_S_FALSE), 0}, {kPadKey}},
        {"the second Next times out with nothing", 2, {Wbem(WBEM_S_TIMEDOUT), 0}, {kPadKey}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.behaviour);
        ResetFakePlatform();
        // The pad in the first batch, another in the third.
        fakeWmi.deviceIds = {Pad()};
        // The pad is at index 0, the ordinary ids at 1 to 45 and the second pad at 46, in the
        // third batch. An answer without objects at call 2 or 3 therefore stops the walk before
        // the second pad is seen.
        const std::vector<std::wstring> ordinary = OrdinaryIds(45);
        fakeWmi.deviceIds.insert(fakeWmi.deviceIds.end(), ordinary.begin(), ordinary.end());
        fakeWmi.deviceIds.push_back(XInputDeviceId(0x045E, 0x0B12));
        fakeWmi.nextAnswers[row.call] = row.answer;

        // In all rows the pad has been read by then. It is kept when the last status is a success
        // code and dropped when it is an error, so a caller never gets a partial list from a
        // failed walk.
        EXPECT_EQ(ListXInputProducts(), row.listed);

        EXPECT_EQ(CallCount("Next("), static_cast<size_t>(row.call));
        ExpectNothingLeft();
    }
}

TEST_F(XInputProductQuery, AnswersFalseAndFreesTheOthersWhenAStringCannotBeAllocated)
{
    // The query allocates three names of its own once it has the locator. Each round refuses
    // another one, so that zero, one or two earlier strings are there to be freed.
    for (int refused = 1; refused <= 3; ++refused) {
        SCOPED_TRACE("allocation " + std::to_string(refused) + " after the locator refused");
        ResetFakePlatform();
        fakeWmi.deviceIds = {Pad()};
        // The old watch must be gone before the new one is made. Assigning alone would build the
        // new one first and have both alive at once.
        watch_.reset();
        watch_ = std::make_unique<TaskMemoryWatch>();
        ASSERT_TRUE(watch_->Active());
        watch_->RefuseAfterLocator(refused);

        EXPECT_EQ(ListXInputProducts(), Products{});

        // The names are all allocated before ConnectServer, so whichever is refused, the locator
        // is the only interface obtained and the only one to release.
        EXPECT_EQ(Steps(), std::vector<std::string>{"CoCreateInstance(WbemLocator)"});
        EXPECT_EQ(InterfaceReleases(), std::vector<std::string>{"WbemLocator.Release"});
        // Only allocations that succeeded count: refusing the third leaves 2, and
        // ExpectNothingLeft() then shows that those were freed.
        EXPECT_EQ(watch_->Allocated(), refused - 1);
        ExpectNothingLeft();
    }
}

// The COM state of a thread as CoGetApartmentType tells it.
struct ComState {
    HRESULT result;
    APTTYPE type;
    APTTYPEQUALIFIER qualifier;

    bool operator==(const ComState& other) const
    {
        // The result is compared too, because an uninitialised thread is told by the error code
        // CoGetApartmentType returns.
        return result == other.result && type == other.type && qualifier == other.qualifier;
    }
};

ComState CurrentComState()
{
    // The fields get fixed values first, so two states compare equal even if a failing call leaves
    // them untouched.
    ComState state = {E_FAIL, APTTYPE_CURRENT, APTTYPEQUALIFIER_NONE};
    state.result = CoGetApartmentType(&state.type, &state.qualifier);
    return state;
}

void PrintTo(const ComState& state, std::ostream* out)
{
    *out << "{result 0x" << std::hex << static_cast<unsigned long>(state.result) << std::dec
         << ", type " << state.type << ", qualifier " << state.qualifier << "}";
}

TEST(XInputProductComState, LeavesTheThreadsComStateAsItFoundIt)
{
    const struct {
        const char* behaviour;
        // The function runs on the new thread, because COM is initialised for each thread
        // separately.
        std::function<HRESULT()> initialise; // null: COM left uninitialised
    } cases[] = {
        {"not initialised", nullptr},
        {"apartment-threaded", [] { return CoInitialize(nullptr); }},
        {"multithreaded", [] { return CoInitializeEx(nullptr, COINIT_MULTITHREADED); }},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.behaviour);
        ResetFakePlatform();
        fakeWmi.deviceIds = {L"ROOT\\WINE\\WINEBUS", Pad()};
        // Stays S_OK for the row that initialises nothing, so the check after the thread passes
        // for that row as well.
        HRESULT initialised = S_OK;
        ComState before = {}, after = {};
        bool found = false;
        HRESULT probe = E_FAIL;
        // A thread of its own: the test thread's COM state stays out of it.
        std::thread([&] {
            if (row.initialise)
                initialised = row.initialise();
            // Taken after the row's own initialisation and directly before the query, so a
            // difference from the later state can come only from the query.
            before = CurrentComState();
            found = IsXInputProduct(ListXInputProducts(), ProductGuid(kPadKey));
            after = CurrentComState();
            // Undoes the row's own initialisation before the probe, which would otherwise find
            // that one in place. Only a successful call needs to be balanced.
            if (row.initialise && SUCCEEDED(initialised))
                CoUninitialize();
            // S_OK only if nothing is left of an initialisation the query made or undid.
            probe = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
            // An apartment left open would have made the probe answer S_FALSE, or
            // RPC_E_CHANGED_MODE if it was multithreaded. The probe also has to be balanced when
            // it succeeds.
            if (SUCCEEDED(probe))
                CoUninitialize();
        }).join();

        // The thread has been joined by now, so the locals it wrote through references can be
        // read. S_FALSE would mean that COM was already initialised on the new thread, and the row
        // would not test what it says.
        ASSERT_EQ(initialised, S_OK);
        EXPECT_TRUE(found);
        EXPECT_EQ(after, before);
        EXPECT_EQ(probe, S_OK);
        // This test does not use the fixture, so it checks the object counts itself, and it resets
        // the fakes itself at the end.
        EXPECT_EQ(FakeObject::Held(), 0);
        EXPECT_EQ(FakeObject::OverReleases(), 0);
    }
    ResetFakePlatform();
}

} // namespace
