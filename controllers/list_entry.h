// The text of a controller list entry, the only link from an entry back to its controller.
#pragma once

#include <windows.h>

#include <cstddef>

// 255 characters and the null: the size of every buffer that holds an entry's text.
constexpr size_t kEntryTextSize = 256;

enum class EntryKind {
    XInput,
    DirectInput,
};

// Writes "XInput<n>：<name>" or "DirectInput<n>：<name>". The name comes from a driver:
// at most nameCapacity units of it are read, and it is cut so that the whole text fits.
void FormatListEntry(wchar_t (&text)[kEntryTextSize], EntryKind kind, int number,
                     const wchar_t* productName, size_t nameCapacity);

EntryKind ListEntryKind(const wchar_t* text);
// The XInput user index or the DirectInput slot that the text carries.
long ListEntryNumber(const wchar_t* text);
