// The real scan over the real platform: DirectInput's game controllers, XInput's users and
// WMI's Plug and Play ids, with the bus's joystick and pad attached.
#include "app/res/resource.h"
#include "platform/xinput.h"
#include "tests/device/device_fixture.h"
#include "tests/support/wine_version.h"

#include <dinput.h>
#include <xinput.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using ScanDeviceTest = DeviceTest;

// WMI lists two "IG_" ids for the one pad; it is still one entry, XInput's user 0.
TEST_F(ScanDeviceTest, ListsTheJoystickAsADirectInputEntryAndThePadAsXInputUserZero)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    const std::vector<std::wstring> expected = {std::wstring(L"DirectInput0\uFF1A") + kJoystickName,
                                                std::wstring(L"XInput0\uFF1A") + kPadName};
    EXPECT_EQ(ListTexts(), expected);
    EXPECT_EQ(program_->Ask(IDC_CONTROLLER_LIST, CB_GETCURSEL), CB_ERR) << "nothing is chosen at the start";
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(Records().empty()) << "the scan drives nothing:\n"
                                   << Describe(Records());
    CloseWithEscape();
}

// XInput reads each user's ids through xinput1_4's export by ordinal 108, which no header
// declares: the test reads them the same way, apart from the program's call, to know which
// pad holds which user. Only the structure is the program's.
using GetCapabilitiesExProc = DWORD(WINAPI*)(DWORD reserved, DWORD userIndex, DWORD flags,
                                             XInputCapabilitiesEx* ids);

bool UserProductId(DWORD user, WORD* productId)
{
    const HMODULE xinput = LoadLibraryW(L"xinput1_4.dll");
    const FARPROC found = xinput ? GetProcAddress(xinput, MAKEINTRESOURCEA(108)) : nullptr;
    if (!found)
        return false;
    XInputCapabilitiesEx ids = {};
    const auto getCapabilitiesEx = reinterpret_cast<GetCapabilitiesExProc>(reinterpret_cast<void*>(found));
    if (getCapabilitiesEx(1, user, 0, &ids) != ERROR_SUCCESS)
        return false;
    *productId = ids.productId;
    return true;
}

BOOL CALLBACK NoteProductId(const DIDEVICEINSTANCEW* instance, void* context)
{
    static_cast<std::vector<WORD>*>(context)->push_back(HIWORD(instance->guidProduct.Data1));
    return DIENUM_CONTINUE;
}

// The product ids of DirectInput's game controllers, in the order it lists them.
std::vector<WORD> DirectInputProductIds()
{
    std::vector<WORD> ids;
    IDirectInput8W* directInput = nullptr;
    if (SUCCEEDED(DirectInput8Create(GetModuleHandleW(nullptr), DIRECTINPUT_VERSION, IID_IDirectInput8W,
                                     reinterpret_cast<void**>(&directInput), nullptr))) {
        directInput->EnumDevices(DI8DEVCLASS_GAMECTRL, NoteProductId, &ids, DIEDFL_ATTACHEDONLY);
        directInput->Release();
    }
    return ids;
}

size_t PlaceOf(const std::vector<WORD>& ids, WORD id)
{
    return static_cast<size_t>(std::find(ids.begin(), ids.end(), id) - ids.begin());
}

// DirectInput lists the pads in the order of their ids, while XInput gives a pad that arrives
// the first free user: with the newer pad attached first, it holds user 0 and the Xbox 360 pad,
// plugged while the program runs, user 1, and DirectInput still lists the Xbox 360 pad first.
// Wine 8's XInput tells no ids, so there the entries take the users in DirectInput's order: the
// Xbox 360 pad's name over user 0, which is the newer pad.
TEST_F(ScanDeviceTest, EachXInputEntryCarriesTheNameOfThePadThatItDrives)
{
    constexpr UINT16 kMicrosoft = 0x045E;
    constexpr UINT16 kXbox360 = 0x028E;
    constexpr UINT16 kXboxOne = 0x02EA;
    constexpr UINT32 kXboxOneSlot = 2;
    ASSERT_TRUE(Unplug(VBUS_DEFAULT_PAD_SLOT));
    ASSERT_TRUE(Plug(kXboxOneSlot, ChildConfig(VBUS_PAD, kMicrosoft, kXboxOne, L"Virtual Xbox One Pad")));
    ASSERT_TRUE(WaitForControllers(2));
    ASSERT_TRUE(WaitForXInputUsers(1));
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_TRUE(Plug(VBUS_DEFAULT_PAD_SLOT, DefaultChild(VBUS_PAD)));
    ASSERT_TRUE(WaitForControllers(3));
    ASSERT_TRUE(WaitForXInputUsers(2));

    const std::wstring xboxOneName = ListedProductName(kMicrosoft, kXboxOne);
    ASSERT_FALSE(xboxOneName.empty()) << "DirectInput lists no pad 045E:02EA";
    ASSERT_NE(xboxOneName, kPadName) << "the two pads must differ by name for the entries to tell them apart";
    const std::vector<WORD> listed = DirectInputProductIds();
    ASSERT_LT(PlaceOf(listed, kXbox360), PlaceOf(listed, kXboxOne))
        << "DirectInput must list the Xbox 360 pad before the newer one for the orders to differ; it lists "
        << testing::PrintToString(listed);

    const int wine = WineMajorVersion();
    const bool idsTold = wine >= 10;
    WORD user0 = 0;
    WORD user1 = 0;
    const bool told = UserProductId(0, &user0) && UserProductId(1, &user1);
    ASSERT_EQ(told, idsTold) << "whether XInput tells each user's ids on Wine " << wine;
    if (told) {
        ASSERT_EQ(user0, kXboxOne) << "the product id of XInput's user 0: the pad attached first";
        ASSERT_EQ(user1, kXbox360) << "the product id of XInput's user 1: the pad plugged later";
    }

    ASSERT_NO_FATAL_FAILURE(FocusOn(IDC_RESET));
    PressKey(VK_SPACE);
    ASSERT_TRUE(WaitForScan());
    ASSERT_TRUE(WaitForEntries(3));
    const std::wstring user0Name = idsTold ? xboxOneName : kPadName;
    const std::wstring user1Name = idsTold ? kPadName : xboxOneName;
    const std::vector<std::wstring> expected = {std::wstring(L"DirectInput0\uFF1A") + kJoystickName,
                                                L"XInput0\uFF1A" + user0Name, L"XInput1\uFF1A" + user1Name};
    EXPECT_EQ(ListTexts(), expected) << "on Wine " << wine
                                     << (idsTold ? ", where each entry carries its own pad's name"
                                                 : ", where the names go to the users in DirectInput's order");

    // Each user drives its own pad, whatever name its entry carries.
    struct Drive {
        const wchar_t* entry;
        int right;
        UINT16 rightSpeed;
        UINT32 slot;
    };
    for (const Drive& drive : {Drive{L"XInput0\uFF1A", 100, 65535, kXboxOneSlot},
                               Drive{L"XInput1\uFF1A", 50, 32767, VBUS_DEFAULT_PAD_SLOT}}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(drive.entry)));
        ASSERT_NO_FATAL_FAILURE(Choose(drive.entry));
        const UINT32 chosen = Mark();
        ASSERT_NO_FATAL_FAILURE(MoveSlider(IDC_RIGHT_SLIDER, drive.right));
        EXPECT_TRUE(WaitForRecords("slot " + std::to_string(drive.slot) + "'s right motor at " +
                                       std::to_string(drive.rightSpeed),
                                   [&](const std::vector<VbusRecord>&) {
                                       PadRumble rumble = {};
                                       return LastRumble(OfSlot(RecordsSince(chosen), drive.slot), &rumble) &&
                                              RumbleIs(rumble, 0, drive.rightSpeed);
                                   }));
        ASSERT_NO_FATAL_FAILURE(MoveSlider(IDC_RIGHT_SLIDER, 0));
        ASSERT_TRUE(Settle());
    }
    CloseWithEscape();
}

} // namespace
