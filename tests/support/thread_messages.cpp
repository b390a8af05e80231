// Each message but WM_QUIT goes to its window, so that what it causes happens.
#include "tests/support/thread_messages.h"

#include <windows.h>

bool DrainMessages()
{
    bool quit = false;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT)
            quit = true;
        else
            DispatchMessageW(&message);
    }
    return quit;
}
