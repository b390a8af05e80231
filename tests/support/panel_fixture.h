// The real panel, from the real template and dialog procedure, on the fake platform.
#pragma once

#include "tests/support/thread_messages.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

// The texts of a combo box's entries, in the list's order.
std::vector<std::wstring> ListTexts(HWND list);

class PanelTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Opens the panel as the program does; the scan runs over fakePlatform's devices.
    void OpenPanel();

    HWND Control(int id) const { return GetDlgItem(panel_, id); }
    std::vector<std::wstring> ListTexts() const;
    LRESULT SliderPosition(int id) const;
    void SetSliderPosition(int id, LPARAM position) const;
    void SetLinked(bool linked) const;
    // The user picks entry index of the sorted list.
    void ChooseEntry(int index) const;
    // A slider's notification, as the trackbar sends it to the panel.
    void Notify(int sliderId, WORD code) const;
    void Command(int id, WORD code = BN_CLICKED) const;

    HWND panel_ = nullptr;
};
