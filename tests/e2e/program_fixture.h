// The fixture of every tier that starts the built program and works it as a person would:
// the program opened on a desktop of the tests' own, its controls reached with the keyboard,
// and every wait bounded.
#pragma once

#include "tests/e2e/program_driver.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// A 32-bit program under qemu, the slowest way these tests run, shows its panel within
// about 5 seconds and answers a key within one: the limits leave room for a busy machine
// and bound how long a hang takes to fail.
constexpr DWORD kStartTimeoutMs = 60000;
constexpr DWORD kReactionTimeoutMs = 20000;
// Every controller attached costs the scan a walk over WMI's Plug and Play entities: there,
// a scan of several controllers takes seconds.
constexpr DWORD kScanTimeoutMs = 120000;

class ProgramTest : public testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    // A program still running is a failed case's leftover: it is ended here.
    void TearDown() override;

    // Starts the program and waits for its panel in front with the focus inside, and for the
    // end of its first scan.
    void Open(const std::wstring& arguments = L"");
    // Closes the panel with Escape and checks that the program ends with code 0.
    void CloseWithEscape();
    void ExpectEndsWithCodeZero();

    LRESULT Ask(int id, UINT message) const { return program_->Ask(id, message); }
    std::vector<std::wstring> ListTexts() const;
    // Picks the first list entry whose text begins with prefix, from the keyboard.
    void Choose(const std::wstring& prefix);
    // Moves the focus with Tab to a control.
    void FocusOn(int id);
    // Brings a slider to a position from the keyboard: Home or End, then arrows.
    void MoveSlider(int id, int position);
    void SetLinked(bool linked);
    void PressButton(int id);

    testing::AssertionResult WaitForFocus(int id) const;
    testing::AssertionResult WaitForSliders(LRESULT left, LRESULT right) const;
    testing::AssertionResult WaitForScan() const { return program_->WaitForScan(kScanTimeoutMs); }
    testing::AssertionResult WaitForEntries(size_t count) const;

    std::unique_ptr<RunningProgram> program_;

private:
    static std::string desktopError_;
};
