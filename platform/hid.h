// A game controller's HID interface, the only way to a PlayStation pad's motors; test builds
// link a fake in its place.
#pragma once

#include <windows.h>

// INVALID_HANDLE_VALUE when the interface cannot be opened. Opened for overlapped I/O, so that
// a write can be given up.
HANDLE OpenHidInterface(const wchar_t* path);
// The length of the interface's longest output report, its id included; 0 when unknown.
USHORT HidOutputReportLength(HANDLE hid);
// Waits at most limitMs for the write; one still pending then is cancelled, and fails.
bool WriteHidReport(HANDLE hid, const BYTE* report, DWORD length, DWORD limitMs);
void CloseHidInterface(HANDLE hid);
