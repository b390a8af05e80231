// Which Wine runs the test, for the expectations that differ between its versions.
#pragma once

// The major version of the Wine that runs the test; 0 on Windows.
int WineMajorVersion();
