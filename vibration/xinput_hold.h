// XInput pads hold their speeds: under Wine on Linux, every motor change becomes a rumble of
// one second (the cut-off of winebus's haptics), and Wine's XInput writes only a change, so
// the panel renews the speeds of the user it drives while they are not both zero.
#pragma once

#include <windows.h>
#include <xinput.h>

// A quarter of winebus's cut-off of 1000 ms: a busy thread or a slow machine that delays a
// tick or two still renews the speeds well before the rumble ends.
constexpr UINT kHoldPeriodMs = 250;

// Sends the user the speeds and holds them while either is not zero; zero speeds end the
// hold. A hold of another user ends first, with zero speeds for that user.
void SendXInputSpeeds(DWORD user, XINPUT_VIBRATION vibration);

// Sends the held user its speeds again, the lowest bit of each speed that is not zero
// flipped, so that Wine sees a change; nothing without a hold.
void RenewHeldSpeeds();

// Gives the held user zero speeds and ends the hold; nothing without a hold.
void SilenceHeldUser();
