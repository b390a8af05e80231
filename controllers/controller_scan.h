// Finds the attached game controllers and lists one entry for each.
#pragma once

#include <windows.h>
#include <dinput.h>

void ScanControllers(HWND window);

// context: what the scan knows beside the table, ScanControllers' own.
BOOL CALLBACK DeviceEnumProc(const DIDEVICEINSTANCEW* deviceInstance, void* context);
BOOL CALLBACK AxisEnumProc(const DIDEVICEOBJECTINSTANCEW* objectInstance, void* context);
