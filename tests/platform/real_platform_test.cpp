// The real platform under Wine with no controller attached: DirectInput, XInput and WMI
// answer, and the panel's scan ends cleanly on what they report.
#include "app/panel.h"
#include "app/res/resource.h"
#include "controllers/controller_table.h"
#include "platform/directinput.h"
#include "platform/xinput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Each of XInput's user slots has to answer that nothing is connected, so a controller attached to
// the machine fails this test.
TEST(RealPlatform, DirectInputIsCreatedAndXInputReportsNoUser)
{
    IDirectInput8W* directInput = nullptr;
    EXPECT_EQ(CreateDirectInput(GetModuleHandleW(nullptr), &directInput), DI_OK);
    // The pointer starts out null, so a failed creation ends the test here rather than at the
    // Release below.
    ASSERT_NE(directInput, nullptr);
    directInput->Release();

    for (DWORD user = 0; user < XUSER_MAX_COUNT; ++user) {
        XINPUT_STATE state;
        EXPECT_EQ(GetXInputState(user, &state), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED)) << user;
    }
}

// Wine 8's xinput1_4 has no XInputGetCapabilitiesEx; Wine 10's has it, as Windows' has from
// Windows 8 on, and with no controller it finds no user.
TEST(RealPlatform, XInputGetCapabilitiesExIsMissingOnWine8AndFindsNoUserOnLaterWine)
{
    using WineGetVersion = const char*(CDECL*)();
    // Wine's ntdll exports wine_get_version and Windows' does not, so a null pointer here means
    // the test runs on Windows. The step through void* avoids a compiler warning on casts between
    // unlike function types.
    const auto wineVersion = reinterpret_cast<WineGetVersion>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")));
    ASSERT_NE(wineVersion, nullptr) << "the platform tier runs under Wine";
    const std::string version = wineVersion();
    // With a start of 0, rfind matches only at the beginning of the text: "8.0" counts as Wine 8,
    // while "10.0" or "18.0" does not.
    const DWORD expected = version.rfind("8.", 0) == 0 ? ERROR_PROC_NOT_FOUND : ERROR_DEVICE_NOT_CONNECTED;
    for (DWORD user = 0; user < XUSER_MAX_COUNT; ++user) {
        XInputCapabilitiesEx capabilities = {};
        EXPECT_EQ(GetXInputCapabilitiesEx(user, &capabilities), expected) << "Wine " << version << ", user " << user;
    }
}

TEST(RealPlatform, PanelScanEndsWithAnEmptyEnabledListAndAnEmptyTable)
{
    // The table is global to the process, so it is emptied of what an earlier test may have left.
    controllerTable = ControllerTable();
    std::vector<double> scanMs;
    const auto opened = std::chrono::steady_clock::now();
    // The dialog procedure gets WM_INITDIALOG before CreateDialogParamW returns, so this first
    // time covers what the panel does on opening.
    HWND panel = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_PANEL), nullptr,
                                    MainDialogProc, 0);
    scanMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - opened).count());
    ASSERT_NE(panel, nullptr);

    for (int rescan = 0; rescan < 4; ++rescan) {
        const auto start = std::chrono::steady_clock::now();
        // SendMessageW returns only when the panel has handled the click, so the time taken spans
        // the whole handling.
        SendMessageW(panel, WM_COMMAND, MAKEWPARAM(IDC_RESET, BN_CLICKED), 0);
        scanMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }

    HWND list = GetDlgItem(panel, IDC_CONTROLLER_LIST);
    EXPECT_EQ(SendMessageW(list, CB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(SendMessageW(list, CB_GETCURSEL, 0, 0), CB_ERR);
    EXPECT_TRUE(IsWindowEnabled(list));
    EXPECT_TRUE(controllerTable.devices.empty());
    EXPECT_TRUE(controllerTable.ffAxisCounts.empty());
    EXPECT_EQ(controllerTable.xinputListed, 0);
    EXPECT_EQ(controllerTable.directInputListed, 0);
    EXPECT_NE(controllerTable.directInput, nullptr);

    // The close is sent, not posted: by the next line the window must be gone and the table's
    // DirectInput pointer null again.
    SendMessageW(panel, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(panel));
    EXPECT_EQ(controllerTable.directInput, nullptr);

    std::sort(scanMs.begin(), scanMs.end());
    // One opening and four re-scans make five times, so after the sort index 5 / 2 = 2 is the
    // middle one.
    std::printf("Scan with no controller under Wine: median %.1f ms over %zu scans (panel creation included in one)\n",
                scanMs[scanMs.size() / 2], scanMs.size());
}

} // namespace
