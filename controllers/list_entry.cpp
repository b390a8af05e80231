// Writing and reading back the controller list's entry texts.
#include "controllers/list_entry.h"

#include <cwchar>
#include <cstdlib>

namespace {

constexpr size_t kXInputPrefixLength = 6;       // "XInput"
constexpr size_t kDirectInputPrefixLength = 11; // "DirectInput"

} // namespace

void FormatListEntry(wchar_t (&text)[kEntryTextSize], EntryKind kind, int number,
                     const wchar_t* productName, size_t nameCapacity)
{
    // The product name never becomes part of a format: it is copied behind the colon.
    const wchar_t* format = kind == EntryKind::XInput ? L"XInput%d\uFF1A" : L"DirectInput%d\uFF1A";
    const size_t headLength = static_cast<size_t>(wsprintfW(text, format, number));

    const size_t room = kEntryTextSize - 1 - headLength;
    size_t nameLength = wcsnlen(productName, nameCapacity);
    if (nameLength > room) {
        nameLength = room;
        // Cutting between the halves of a surrogate pair would leave half a character.
        if (IS_HIGH_SURROGATE(productName[nameLength - 1]))
            --nameLength;
    }
    wmemcpy(text + headLength, productName, nameLength);
    text[headLength + nameLength] = L'\0';
}

EntryKind ListEntryKind(const wchar_t* text)
{
    return text[0] == L'X' ? EntryKind::XInput : EntryKind::DirectInput;
}

// The full-width colon behind the digits ends _wtol's number, so a product name
// that begins with digits never changes it.
long ListEntryNumber(const wchar_t* text)
{
    const size_t prefixLength = ListEntryKind(text) == EntryKind::XInput ? kXInputPrefixLength
                                                                         : kDirectInputPrefixLength;
    if (wcsnlen(text, prefixLength) < prefixLength)
        return -1;
    return _wtol(text + prefixLength);
}
