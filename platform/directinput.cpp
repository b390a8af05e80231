// DirectInput 8, created for the game controllers of this process.
#include "platform/directinput.h"

HRESULT CreateDirectInput(HINSTANCE instance, IDirectInput8W** directInput)
{
    return DirectInput8Create(instance, DIRECTINPUT_VERSION, IID_IDirectInput8W,
                              reinterpret_cast<void**>(directInput), nullptr);
}
