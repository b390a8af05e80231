// The program's one body of state: what the scan found and what the panel drives.
#pragma once

#include <windows.h>
#include <dinput.h>
#include <xinput.h>

#include <vector>

// The panel's timer that renews the held XInput speeds. Its bytes spell "HOLD": an id far from
// the small ones that timers are usually given, which a stray WM_TIMER most likely carries.
constexpr UINT_PTR kHoldTimer = 0x484F4C44;

struct ControllerTable {
    HWND panel = nullptr;
    IDirectInput8W* directInput = nullptr;
    std::vector<IDirectInputDevice8W*> devices;
    std::vector<DWORD> ffAxisCounts;
    int xinputUsers[XUSER_MAX_COUNT] = {};
    // How many elements of xinputUsers this scan wrote: the ones behind are stale.
    int xinputAnswered = 0;
    int xinputListed = 0;
    int directInputListed = 0;
    int selectedEntry = -1;
    // The one force effect: a constant force, or, on a device that offers force feedback but
    // no constant force, a periodic effect (effectPeriodic).
    IDirectInputEffect* constantForce = nullptr;
    // The device object constantForce was created on, one of devices. Not a reference of
    // its own: only compared, so that an entry naming another device gets an effect of its
    // own, and the effect goes when its device does.
    IDirectInputDevice8W* effectDevice = nullptr;
    // Whether constantForce is a periodic effect, which takes DIPERIODIC, rather than a
    // constant force, which takes DICONSTANTFORCE.
    bool effectPeriodic = false;
    // The effect was last set to a force that is not zero, and its device has not been
    // unacquired since: it is given zero before it goes, whatever the list says by then.
    bool effectRunning = false;
    // The device object whose PlayStation pad the entry drives through the pad's own output
    // report, once the entry is first driven; compared only, as effectDevice. padInterface is
    // its HID interface, INVALID_HANDLE_VALUE when the device is no such pad (it then takes
    // the DirectInput steps), and padProduct and padReportLength say which report it takes.
    IDirectInputDevice8W* padDevice = nullptr;
    HANDLE padInterface = INVALID_HANDLE_VALUE;
    WORD padProduct = 0;
    USHORT padReportLength = 0;
    // The pad was last sent a report whose motors are not both zero: its interface is closed
    // only after a zero report.
    bool padRunning = false;
    // The XInput user whose speeds the panel renews at each tick of kHoldTimer, -1 for none,
    // and the speeds it was last sent. A user is held exactly while its last speeds are not
    // both zero, and the timer runs only while one is.
    int heldUser = -1;
    XINPUT_VIBRATION heldVibration = {};
    // How many handlers that reach or release a controller are under way, each one inside a
    // platform call of the one before. Windows and Wine hand the panel other processes'
    // messages inside calls that wait: what such a message asks for waits for the outermost
    // handler's end, and no slider notification or tick drives a controller meanwhile.
    int handlersUnderWay = 0;
    // A scan is under way, or a re-scan lets the previous scan's objects go: a selection change
    // is dropped meanwhile, for nothing is selected after a scan.
    bool scanning = false;
    // What was asked for while a handler was under way, carried out at the outermost
    // handler's end: the session's end or a close, else a re-scan, else a selection change.
    bool sessionEndDeferred = false;
    bool closeDeferred = false;
    bool rescanDeferred = false;
    bool selectionDeferred = false;
    // The panel has silenced and released its controllers on its way out.
    bool closed = false;
};

extern ControllerTable controllerTable;

void ClearTable();
void ResizeSlots(size_t count);
// Lets go of the device objects of the slots from `first` on and leaves those slots empty.
// All of them are unacquired before any is released, and the effect and the pad's interface,
// when they belong to one of them, are released in between.
void ReleaseDevices(size_t first);
// Lets go of the effect, after zero when it plays a force, and forgets the device it was
// created on.
void ReleaseEffect();
// Closes the pad's interface, after a zero report when it runs, and forgets the device it
// belongs to.
void ReleasePad();
// Stops the hold's timer and forgets the held user, without sending it anything.
void ReleaseHold();
void ReleaseTable();
