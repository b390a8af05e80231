// XInput pads hold their speeds: under Wine on Linux, every motor change becomes a rumble of
// one second (the cut-off of winebus's haptics), and Wine's XInput writes only a change, so
// the panel renews the speeds of the user it drives while they are not both zero.
#pragma once

#include <windows.h>
#include <xinput.h>

// Sends the user the speeds and holds them while either is not zero; zero speeds end the
// hold. A hold of another user must have ended before.
void SendXInputSpeeds(DWORD user, XINPUT_VIBRATION vibration);

// Sends the held user its speeds again, the lowest bit of each speed that is not zero
// flipped, so that Wine sees a change; nothing without a hold.
void RenewHeldSpeeds();

// Gives the held user zero speeds and ends the hold; nothing without a hold.
void SilenceHeldUser();
