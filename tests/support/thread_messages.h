// The messages queued for the test's own thread, taken as a message loop would take them.
#pragma once

// Discards the messages queued for this thread; true when a WM_QUIT was among them.
bool DrainMessages();
