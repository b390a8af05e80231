// Entry texts: how they are written, how they read back, and how the list sorts them.
#include "controllers/list_entry.h"

#include <gtest/gtest.h>

#include <commctrl.h>
#include <dinput.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Passes the name's length plus one as the capacity, so the terminator lies inside the field:
// "Gamepad" goes in as 8. The result is built from the text up to its terminator, and what follows
// in the buffer is ignored.
std::wstring Format(EntryKind kind, int number, const std::wstring& name)
{
    wchar_t text[kEntryTextSize];
    FormatListEntry(text, kind, number, name.c_str(), name.size() + 1);
    return text;
}

TEST(ListEntry, TextCarriesPrefixNumberFullWidthColonAndName)
{
    struct Case {
        EntryKind kind;
        int number;
        const wchar_t* name;
        const wchar_t* text;
    };
    // The name %s%n%d must come out unchanged: names are data and must not serve as a format
    // string.
    const Case cases[] = {
        {EntryKind::XInput, 2, L"Gamepad", L"XInput2\uFF1AGamepad"},
        {EntryKind::DirectInput, 10, L"Wheel", L"DirectInput10\uFF1AWheel"},
        {EntryKind::DirectInput, 0, L"", L"DirectInput0\uFF1A"},
        {EntryKind::XInput, 0, L"%s%n%d", L"XInput0\uFF1A%s%n%d"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Format(c.kind, c.number, c.name), c.text);
}

TEST(ListEntry, ReadsBackKindAndNumber)
{
    struct Case {
        const wchar_t* text;
        EntryKind kind;
        long number;
    };
    // A text with no number has two outcomes: "Xylophone" reads as 0, which is also a number an
    // entry can carry, while the lone "D" reads as -1. A result of 0 therefore does not prove that
    // the text was an entry.
    const Case cases[] = {
        {L"XInput2\uFF1AGamepad", EntryKind::XInput, 2},
        {L"DirectInput10\uFF1AWheel", EntryKind::DirectInput, 10},
        // The colon ends the number: a name that starts with digits changes nothing.
        {L"DirectInput3\uFF1A360 Pad", EntryKind::DirectInput, 3},
        {L"XInput1\uFF1A2024 Edition", EntryKind::XInput, 1},
        // Only the first character decides the kind.
        {L"Xylophone", EntryKind::XInput, 0},
        {L"D", EntryKind::DirectInput, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
        EXPECT_EQ(ListEntryKind(c.text), c.kind);
        EXPECT_EQ(ListEntryNumber(c.text), c.number);
    }
}

// Product names come from drivers: up to 260 units, not always terminated.
TEST(ListEntry, LongNamesAreCutToFitWithPrefixNumberAndColonWhole)
{
    struct Case {
        const char* name;
        std::wstring productName;
        size_t capacity;
    };
    // The capacity is the field's size, not the name's length. The surrogate rows hold 250 and 245
    // units in a field of 260, so reading must stop at the terminator; the 260-character row has
    // none within its capacity.
    const Case cases[] = {
        {"255 characters", std::wstring(255, L'a'), 256},
        {"259 characters", std::wstring(259, L'b'), 260},
        {"260 characters, no terminator", std::wstring(260, L'c'), 260},
        // The XInput head "XInput3210：" leaves 244 units, the DirectInput head 239.
        {"a surrogate pair across the XInput cut", std::wstring(243, L'd') + L"\U0001F3AE tail", 260},
        {"a surrogate pair across the DirectInput cut", std::wstring(238, L'e') + L"\U0001F3AE tail", 260},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const EntryKind kind : {EntryKind::XInput, EntryKind::DirectInput}) {
            // One unit more than an entry, holding a mark that shows a write past the end.
            wchar_t text[kEntryTextSize + 1];
            text[kEntryTextSize] = L'#';
            wchar_t(&entry)[kEntryTextSize] = *reinterpret_cast<wchar_t(*)[kEntryTextSize]>(text);
            FormatListEntry(entry, kind, 3210, c.productName.c_str(), c.capacity);

            EXPECT_EQ(text[kEntryTextSize], L'#') << "written past the buffer";
            const std::wstring written(entry);
            EXPECT_LE(written.size(), kEntryTextSize - 1);
            // The one unit of slack is for a split pair. With 243 d's, the XInput head's 11 units
            // leave 244, whose last would be the pair's first half, so the text ends at 254 units
            // instead of 255. The DirectInput head leaves 239, which d's fill completely.
            EXPECT_GE(written.size(), kEntryTextSize - 2) << "cut more than needed";
            const std::wstring head = kind == EntryKind::XInput ? L"XInput3210\uFF1A" : L"DirectInput3210\uFF1A";
            EXPECT_EQ(written.compare(0, head.size(), head), 0);
            EXPECT_EQ(written.substr(head.size()), c.productName.substr(0, written.size() - head.size()));
            EXPECT_FALSE(IS_HIGH_SURROGATE(written.back())) << "half a character at the cut";
            EXPECT_EQ(ListEntryNumber(entry), 3210);
        }
    }
}

// The name fills the field to its last unit, and the page behind the field cannot be read:
// a read beyond the field's capacity faults.
TEST(ListEntry, NameThatFillsItsFieldIsNotReadBeyondIt)
{
    constexpr size_t kField = sizeof(DIDEVICEINSTANCEW::tszProductName) / sizeof(wchar_t);
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const size_t page = system.dwPageSize;
    BYTE* pages = static_cast<BYTE*>(VirtualAlloc(nullptr, 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(pages, nullptr);
    DWORD previous;
    ASSERT_TRUE(VirtualProtect(pages + page, page, PAGE_NOACCESS, &previous));
    // Protection works on whole pages, so the field is pushed against the end of the readable one:
    // with 4096-byte pages its 520 bytes start at offset 3576.
    wchar_t* name = reinterpret_cast<wchar_t*>(pages + page) - kField;
    std::fill(name, name + kField, L'g');

    for (const EntryKind kind : {EntryKind::XInput, EntryKind::DirectInput}) {
        wchar_t text[kEntryTextSize];
        FormatListEntry(text, kind, 7, name, kField);
        const std::wstring head = kind == EntryKind::XInput ? L"XInput7\uFF1A" : L"DirectInput7\uFF1A";
        // What the head and the terminator leave is name: 255 - 8 = 247 letters for XInput and 255
        // - 13 = 242 for DirectInput.
        EXPECT_EQ(text, head + std::wstring(kEntryTextSize - 1 - head.size(), L'g'));
    }
    // MEM_RELEASE requires a size of 0 and frees both pages together.
    VirtualFree(pages, 0, MEM_RELEASE);
}

TEST(ListEntry, ShortNameIsNotPaddedOrCut)
{
    const std::wstring name = L"Pad \U0001F3AE \x0007";
    EXPECT_EQ(Format(EntryKind::DirectInput, 1, name), L"DirectInput1\uFF1A" + name);
}

// The list sorts by text: the position of an entry says nothing about its controller.
TEST(ListEntry, SortedListPutsDirectInputEntriesFirstAndTenBeforeTwo)
{
    // Created without WS_VISIBLE, so no window appears; CBS_SORT is what makes the control order
    // the texts.
    HWND list = CreateWindowW(L"COMBOBOX", L"", WS_POPUP | CBS_DROPDOWNLIST | CBS_SORT, 0, 0, 200,
                              200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(list, nullptr);
    for (const wchar_t* text : {L"XInput0\uFF1APad", L"DirectInput2\uFF1APad", L"XInput3\uFF1AAlpha",
                                L"DirectInput10\uFF1AWheel"})
        SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));

    std::vector<std::wstring> texts;
    for (int i = 0; i < SendMessageW(list, CB_GETCOUNT, 0, 0); ++i) {
        // CB_GETLBTEXT takes no buffer size, so the buffer has to hold the longest entry.
        wchar_t text[kEntryTextSize];
        SendMessageW(list, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
        texts.push_back(text);
    }
    DestroyWindow(list);

    // The first differing character decides: "10" precedes "2" because 1 sorts before 2, and
    // XInput0 precedes XInput3 although Pad follows Alpha.
    const std::vector<std::wstring> expected = {L"DirectInput10\uFF1AWheel", L"DirectInput2\uFF1APad",
                                                L"XInput0\uFF1APad", L"XInput3\uFF1AAlpha"};
    EXPECT_EQ(texts, expected);
    // Row 0 holds controller 10, so a row index cannot stand in for the number; it has to be read
    // from the text.
    EXPECT_EQ(ListEntryNumber(texts[0].c_str()), 10);
    EXPECT_EQ(ListEntryNumber(texts[1].c_str()), 2);
}

} // namespace
