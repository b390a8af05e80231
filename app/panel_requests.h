// The one rule for what reaches the panel while it is inside a platform call: Windows and
// Wine hand it the messages of other threads and processes inside calls that wait.
#pragma once

#include <windows.h>

// What the panel can be asked for while a handler is under way.
enum class PanelRequest {
    Close,
    SessionEnd,
    Rescan,
    SelectionChange,
};

// True while a handler that reaches or releases a controller is under way: the request then
// waits for the outermost handler's end, or, a selection change during a scan, is dropped.
// The caller does nothing more with it.
bool DeferIfBusy(PanelRequest request);

// Brackets such a handler. At the outermost one's end the requests that waited are carried
// out: the session's end at once, for the process is ended after it; else a close, else a
// re-scan, posted; else the selection change, at once.
void BeginHandler();
void EndHandler(HWND panel);
