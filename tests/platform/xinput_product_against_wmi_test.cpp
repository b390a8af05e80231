// The XInput product query against the system's own WMI, and what one query costs there.
#include "controllers/xinput_product.h"

#include "platform/wmi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

TEST(XInputProductAgainstWmi, CreatesTheSystemLocator)
{
    // Without it every query would answer false before asking anything.
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    IWbemLocator* locator = nullptr;
    EXPECT_EQ(CreateWbemLocator(&locator), S_OK);
    EXPECT_NE(locator, nullptr);
    if (locator)
        locator->Release();
    CoUninitialize();
}

TEST(XInputProductAgainstWmi, AnswersFalseForAProductNoIdNames)
{
    const GUID product = {0xFFFEFFFD, 0, 0, {0, 0, 'P', 'I', 'D', 'V', 'I', 'D'}};
    constexpr int kCalls = 5;
    std::vector<double> milliseconds;
    for (int i = 0; i < kCalls; ++i) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(IsXInputProduct(ListXInputProducts(), product));
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        milliseconds.push_back(took.count());
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    std::printf("A walk of Wine's WMI: median %.0f ms over %d calls\n",
                milliseconds[kCalls / 2], kCalls);
}

// Wine's WMI lists the Plug and Play devices of the prefix's Enum key that carry a class:
// the test writes one there under a bus of its own, and removes the bus again whatever
// the outcome. Windows keeps that key to itself, so this runs under Wine only.
class XInputProductAgainstWmiDevice : public testing::Test {
protected:
    void SetUp() override { RemoveBus(); }
    void TearDown() override { RemoveBus(); }

    // Enum\QUENDALTEST\<device>\0, a HID device as SetupAPI records one.
    static LSTATUS AddDevice(const std::wstring& device)
    {
        const std::wstring path = std::wstring(kEnum) + L"\\" + kBus + L"\\" + device + L"\\0";
        HKEY key = nullptr;
        LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                         nullptr, &key, nullptr);
        if (status != ERROR_SUCCESS)
            return status;
        static const wchar_t kHidClass[] = L"{745a17a0-74d3-11d0-b6fe-00a0c90f57da}";
        status = RegSetValueExW(key, L"ClassGUID", 0, REG_SZ, reinterpret_cast<const BYTE*>(kHidClass),
                                sizeof(kHidClass));
        RegCloseKey(key);
        return status;
    }

private:
    static constexpr const wchar_t* kEnum = L"System\\CurrentControlSet\\Enum";
    static constexpr const wchar_t* kBus = L"QUENDALTEST";

    static void RemoveBus()
    {
        HKEY enumKey = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kEnum, 0, KEY_ALL_ACCESS, &enumKey) != ERROR_SUCCESS)
            return;
        RegDeleteTreeW(enumKey, kBus);
        RegDeleteKeyW(enumKey, kBus);
        RegCloseKey(enumKey);
    }
};

TEST_F(XInputProductAgainstWmiDevice, AnswersTrueOnlyForAnIdWithIG)
{
    const GUID product = {0xABCD1234, 0, 0, {0, 0, 'P', 'I', 'D', 'V', 'I', 'D'}};
    struct Case {
        const wchar_t* device;
        bool xinput;
    };
    const Case cases[] = {
        {L"VID_1234&PID_ABCD&IG_00", true},
        {L"VID_1234&PID_ABCD", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.device)));
        TearDown();
        SetUp();
        ASSERT_FALSE(IsXInputProduct(ListXInputProducts(), product)) << "no such device before the test writes it";
        ASSERT_EQ(AddDevice(c.device), ERROR_SUCCESS);
        EXPECT_EQ(IsXInputProduct(ListXInputProducts(), product), c.xinput);
    }
}

} // namespace
