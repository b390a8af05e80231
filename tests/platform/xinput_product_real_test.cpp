// The XInput product query against the system's own WMI, and what one query costs there.
#include "controllers/xinput_product.h"

#include "platform/wmi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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
        EXPECT_FALSE(IsXInputProduct(product));
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        milliseconds.push_back(took.count());
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    std::printf("IsXInputProduct against Wine's WMI: median %.0f ms over %d calls\n",
                milliseconds[kCalls / 2], kCalls);
}

} // namespace
