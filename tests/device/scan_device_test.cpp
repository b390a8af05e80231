// The real scan over the real platform: DirectInput's game controllers, XInput's users and
// WMI's Plug and Play ids, with the bus's joystick and pad attached.
#include "app/res/resource.h"
#include "tests/device/device_fixture.h"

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
    EXPECT_TRUE(Records().empty()) << "the scan drives nothing:\n" << Describe(Records());
    CloseWithEscape();
}

} // namespace
