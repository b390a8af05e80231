// Writing and reading back the controller list's entry texts.
#include "controllers/list_entry.h"

#include <cstdlib>
#include <cwchar>

namespace {

// An entry's head: the prefix that tells its kind, its number, the full-width colon. The
// product name never becomes part of a format: it is copied behind the colon.
constexpr wchar_t kXInputFormat[] = L"XInput%d\uFF1A";
constexpr wchar_t kDirectInputFormat[] = L"DirectInput%d\uFF1A";

// The number is read back from where its format writes it: right behind the prefix.
constexpr size_t PrefixLength(const wchar_t* format)
{
    size_t length = 0;
    while (format[length] != L'%')
        ++length;
    return length;
}

constexpr size_t kXInputPrefixLength = PrefixLength(kXInputFormat);
constexpr size_t kDirectInputPrefixLength = PrefixLength(kDirectInputFormat);

} // namespace

void FormatListEntry(wchar_t (&text)[kEntryTextSize], EntryKind kind, int number,
                     const wchar_t* productName, size_t nameCapacity)
{
    const wchar_t* format = kind == EntryKind::XInput ? kXInputFormat : kDirectInputFormat;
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
