// The resources as they land in the built program: read back from the file itself, so a
// resource compiler or linker that drops, reorders or rewrites anything is caught.
#include "tests/support/built_program.h"
#include "tests/support/utf8.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

// A view into the loaded module that owns nothing and is valid until the module is freed. A null
// pointer with size 0 means that the resource wasn't found.
struct Block {
    const BYTE* data = nullptr;
    size_t size = 0;
};

// Little-endian fields of a resource. Running past the end marks the reader broken and
// yields zeros, so a malformed resource fails the test instead of reading stray memory.
class Reader {
public:
    explicit Reader(Block block) : data_(block.data), size_(block.size) {}

    // Once false it stays false, so a caller can read a whole run of fields and check once at the
    // end.
    bool Ok() const { return ok_; }
    size_t Offset() const { return offset_; }
    // A broken reader also reports 0, so a check that nothing is left over proves something only
    // together with Ok().
    size_t Remaining() const { return ok_ ? size_ - offset_ : 0; }

    BYTE Byte() { return Take<BYTE>(); }
    WORD Word() { return Take<WORD>(); }
    DWORD Dword() { return Take<DWORD>(); }
    // Coordinates are signed: the word 0xFFFF becomes -1.
    short Short() { return static_cast<short>(Take<WORD>()); }

    void Skip(size_t count)
    {
        // offset_ never exceeds size_, so the subtraction can't wrap, whereas adding a large count
        // to the offset could.
        if (!ok_ || size_ - offset_ < count) {
            ok_ = false;
            return;
        }
        offset_ += count;
    }
    // Template items start on DWORD boundaries counted from the resource's start.
    void AlignToDword() { Skip((4 - offset_ % 4) % 4); }

    std::wstring String()
    {
        std::wstring text;
        // Reads UTF-16 units up to the terminating zero and consumes it. If the data ends first,
        // the text so far is returned and only Ok() tells that it is incomplete.
        for (WORD unit = Word(); ok_ && unit != 0; unit = Word()) text.push_back(static_cast<wchar_t>(unit));
        return text;
    }

private:
    template <typename T>
    T Take()
    {
        T value{};
        if (!ok_ || size_ - offset_ < sizeof(T)) {
            ok_ = false;
            return value;
        }
        // Copied and not read through a cast pointer, because the fields after a string or a
        // single byte need not be aligned for their type.
        std::memcpy(&value, data_ + offset_, sizeof(T));
        offset_ += sizeof(T);
        return value;
    }

    const BYTE* data_;
    size_t size_;
    size_t offset_ = 0;
    bool ok_ = true;
};

// A template's class, menu or title: an ordinal after 0xFFFF, else a string; an empty
// string stands for "none".
struct NameOrOrdinal {
    // The unused half stays at its default: an ordinal has empty text and a name has ordinal 0.
    // Equality compares all three fields and relies on that.
    bool isOrdinal = false;
    WORD ordinal = 0;
    std::wstring text;

    bool operator==(const NameOrOrdinal& other) const
    {
        return isOrdinal == other.isOrdinal && ordinal == other.ordinal && text == other.text;
    }
};

// The system looks window classes up without regard to case, and windres writes every
// class it is given by name in upper case: a class name matches in any case.
bool SameClass(const NameOrOrdinal& a, const NameOrOrdinal& b)
{
    // The lengths of -1 mean zero-terminated strings, and TRUE ignores case, so
    // "MSCTLS_TRACKBAR32" equals "msctls_trackbar32". Two ordinals both have empty text and are
    // told apart by the number.
    return a.isOrdinal == b.isOrdinal && a.ordinal == b.ordinal &&
           CompareStringOrdinal(a.text.c_str(), -1, b.text.c_str(), -1, TRUE) == CSTR_EQUAL;
}

NameOrOrdinal Atom(WORD atom) { return {true, atom, {}}; }
NameOrOrdinal Text(const wchar_t* text) { return {false, 0, text}; }

// GoogleTest finds this overload by its argument type and uses it in failure messages. The stream
// keeps its hexadecimal mode, so it has to be set back to decimal.
void PrintTo(const NameOrOrdinal& value, std::ostream* out)
{
    if (value.isOrdinal)
        *out << "ordinal 0x" << std::hex << value.ordinal << std::dec;
    else
        *out << testing::PrintToString(value.text);
}

// The first word decides the form. The words FFFF 0080 give the ordinal 0x80, a single 0000 gives
// the empty value, and 0051 0075 0000 give the text "Qu".
NameOrOrdinal ReadNameOrOrdinal(Reader& reader)
{
    const WORD first = reader.Word();
    if (first == 0xFFFF) return Atom(reader.Word());
    if (first == 0) return {};
    NameOrOrdinal name;
    // The word that was read to find the form is already the first character, so it is put back in
    // front of the rest.
    name.text = static_cast<wchar_t>(first) + reader.String();
    return name;
}

// Holds both what was read and what is expected. Fields that the expected header doesn't set stay
// zero or empty, and the comparison demands exactly that of the template.
struct DialogHeader {
    DWORD helpId = 0;
    DWORD exStyle = 0;
    DWORD style = 0;
    WORD itemCount = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    NameOrOrdinal menu;
    NameOrOrdinal windowClass;
    NameOrOrdinal title;
    WORD pointSize = 0;
    WORD weight = 0;
    BYTE italic = 0;
    BYTE charset = 0;
    std::wstring typeface;

    bool operator==(const DialogHeader& o) const
    {
        return helpId == o.helpId && exStyle == o.exStyle && style == o.style && itemCount == o.itemCount &&
               x == o.x && y == o.y && cx == o.cx && cy == o.cy && menu == o.menu &&
               windowClass == o.windowClass && title == o.title && pointSize == o.pointSize &&
               weight == o.weight && italic == o.italic && charset == o.charset && typeface == o.typeface;
    }
};

void PrintTo(const DialogHeader& h, std::ostream* out)
{
    *out << std::hex << "{helpId 0x" << h.helpId << ", exStyle 0x" << h.exStyle << ", style 0x" << h.style
         << std::dec << ", items " << h.itemCount << ", rect " << h.x << "," << h.y << " " << h.cx << "x"
         << h.cy << ", menu " << testing::PrintToString(h.menu) << ", class "
         << testing::PrintToString(h.windowClass) << ", title " << testing::PrintToString(h.title)
         << ", font " << h.pointSize << "pt weight " << h.weight << " italic " << int{h.italic} << " charset "
         << int{h.charset} << " " << testing::PrintToString(h.typeface) << "}";
}

// Column order follows the expected table below, which reads like the panel's layout.
struct DialogItem {
    // Extended templates store a 32-bit id, so a label's -1 appears here as 0xFFFFFFFF and not as
    // 0xFFFF.
    DWORD id = 0;
    NameOrOrdinal windowClass;
    NameOrOrdinal text;
    DWORD style = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    DWORD helpId = 0;
    DWORD exStyle = 0;
    WORD extraCount = 0;

    bool operator==(const DialogItem& o) const
    {
        // Only the class is compared without regard to case; the text has to match exactly.
        return id == o.id && SameClass(windowClass, o.windowClass) && text == o.text && style == o.style && x == o.x &&
               y == o.y && cx == o.cx && cy == o.cy && helpId == o.helpId && exStyle == o.exStyle &&
               extraCount == o.extraCount;
    }
};

// The id passes through a signed 32-bit type so that an unaddressed label prints as -1 and not as
// 4294967295.
void PrintTo(const DialogItem& i, std::ostream* out)
{
    *out << "{id " << static_cast<long>(static_cast<int32_t>(i.id)) << ", class "
         << testing::PrintToString(i.windowClass) << ", text " << testing::PrintToString(i.text) << std::hex
         << ", style 0x" << i.style << std::dec << ", rect " << i.x << "," << i.y << " " << i.cx << "x" << i.cy
         << std::hex << ", helpId 0x" << i.helpId << ", exStyle 0x" << i.exStyle << std::dec << ", extra "
         << i.extraCount << "}";
}

// The fields are read in the order of the resource, which differs from the order of the struct:
// the three style and help values come first, and the id follows the rectangle.
DialogItem ReadDialogItem(Reader& reader)
{
    // Padding stands before an item and isn't needed after the last one, so aligning here lets the
    // final check expect no bytes left. At offset 50 this skips 2 bytes, at 52 none.
    reader.AlignToDword();
    DialogItem item;
    item.helpId = reader.Dword();
    item.exStyle = reader.Dword();
    item.style = reader.Dword();
    item.x = reader.Short();
    item.y = reader.Short();
    item.cx = reader.Short();
    item.cy = reader.Short();
    item.id = reader.Dword();
    item.windowClass = ReadNameOrOrdinal(reader);
    item.text = ReadNameOrOrdinal(reader);
    item.extraCount = reader.Word();
    // The item's creation data is passed over unread. Its size is kept and compared, so an item
    // with unexpected data still fails.
    reader.Skip(item.extraCount);
    return item;
}

// These are the ordinals by which dialog templates name the predefined window classes.
constexpr WORD kButton = 0x0080;
constexpr WORD kStatic = 0x0082;
constexpr WORD kComboBox = 0x0085;
// The labels are never addressed, so they carry -1.
constexpr DWORD kUnaddressed = 0xFFFFFFFF;

// Big-endian, as PNG stores its numbers.
uint32_t BigEndian32(const BYTE* bytes)
{
    // Each byte is widened to unsigned before its shift; left as an int, a first byte of 0x80 or
    // more would be shifted into the sign bit. The bytes 00 00 00 0D give 13.
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
}

// The CRC that PNG uses, worked out bit by bit without a table: it starts with all bits set and is
// inverted at the end, and both steps are needed to match the stored values.
uint32_t Crc32(const BYTE* data, size_t size)
{
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // Subtracting the lowest bit from zero gives a mask of all ones or all zeros, so the
        // polynomial is mixed in only when the bit shifted out was 1.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The defaults are the failing answers. ReadPng returns early on the first damage, and whatever it
// hasn't reached by then keeps these values.
struct PngFacts {
    bool signature = false;
    // Every chunk fits, carries a correct CRC, IHDR comes first and IEND last.
    bool wellFormed = false;
    uint32_t width = 0;
    uint32_t height = 0;
    // No byte in the file can yield -1, so a header that was never read can't be mistaken for one
    // that holds 0.
    int bitDepth = -1;
    int colourType = -1;
    bool hasPalette = false;
    std::vector<BYTE> transparency;
    // Decoders reject a tRNS that precedes PLTE or follows the image data.
    bool chunksInOrder = false;
};

// Walks the chunks once and notes their types in order. An empty Block is accepted: its size of 0
// fails the first test before the null pointer is used.
PngFacts ReadPng(Block block)
{
    static const BYTE kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    PngFacts facts;
    if (block.size < sizeof(kSignature) || std::memcmp(block.data, kSignature, sizeof(kSignature)) != 0)
        return facts;
    facts.signature = true;

    std::vector<std::string> order;
    size_t offset = sizeof(kSignature);
    bool ended = false;
    // Twelve bytes are the smallest chunk: length, type and CRC of four bytes each around an empty
    // body.
    while (!ended && block.size - offset >= 12) {
        const BYTE* chunk = block.data + offset;
        const uint32_t length = BigEndian32(chunk);
        // The length comes from the file, so it is compared with the room left and not added to
        // the offset, where a huge value could wrap.
        if (length > block.size - offset - 12) return facts;
        const std::string type(reinterpret_cast<const char*>(chunk + 4), 4);
        const BYTE* body = chunk + 8;
        // The CRC covers the type and the body but not the length field, hence the start at chunk
        // + 4 and the four extra bytes. The stored value follows the body.
        if (Crc32(chunk + 4, length + 4) != BigEndian32(body + length)) return facts;
        // Also makes sure that the first header has the bytes that are read from it below.
        if (order.empty() && (type != "IHDR" || length != 13)) return facts;
        if (type == "IHDR") {
            facts.width = BigEndian32(body);
            facts.height = BigEndian32(body + 4);
            facts.bitDepth = body[8];
            facts.colourType = body[9];
        } else if (type == "PLTE") {
            facts.hasPalette = true;
        } else if (type == "tRNS") {
            facts.transparency.assign(body, body + length);
        }
        ended = type == "IEND";
        order.push_back(type);
        // Moves on by the body and its 12 bytes of framing: after the 13-byte IHDR the offset goes
        // from 8 to 33.
        offset += 12 + length;
    }
    // Bytes after IEND make the file malformed, as does running out of data before it.
    facts.wellFormed = ended && offset == block.size;
    const auto at = [&](const char* type) { return std::find(order.begin(), order.end(), type) - order.begin(); };
    // A missing type gets the index past the last chunk. IHDR, PLTE, tRNS, IDAT, IEND give 1 < 2 <
    // 3 and pass, while a file without PLTE or tRNS fails because the missing one counts as last.
    facts.chunksInOrder = at("PLTE") < at("tRNS") && at("tRNS") < at("IDAT");
    return facts;
}

struct XmlElement {
    // Local names from the root down, joined by '/': namespace prefixes do not matter here.
    std::string path;
    // Keys keep their namespace prefix, unlike the path, and values are the raw text between the
    // quotes with no entities decoded.
    std::map<std::string, std::string> attributes;
};

std::string LocalName(const std::string& name)
{
    const size_t colon = name.find(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Takes the text between the element's name and the closing bracket. It fails on a missing equals
// sign or quote, an unclosed value, an empty name or a repeated attribute; those found before the
// failure stay in the map.
bool ReadAttributes(const std::string& text, std::map<std::string, std::string>* attributes)
{
    size_t i = 0;
    while (true) {
        while (i < text.size() && IsSpace(text[i])) ++i;
        // The text may end only here, between attributes; ending anywhere later in the loop is an
        // error.
        if (i == text.size()) return true;
        const size_t nameStart = i;
        while (i < text.size() && text[i] != '=' && !IsSpace(text[i])) ++i;
        const std::string name = text.substr(nameStart, i - nameStart);
        while (i < text.size() && IsSpace(text[i])) ++i;
        if (i == text.size() || text[i] != '=') return false;
        ++i;
        while (i < text.size() && IsSpace(text[i])) ++i;
        if (i == text.size() || (text[i] != '"' && text[i] != '\'')) return false;
        // The value runs to the next quote of the same kind, so the other kind may occur inside
        // it.
        const char quote = text[i++];
        const size_t valueEnd = text.find(quote, i);
        if (valueEnd == std::string::npos || name.empty()) return false;
        // emplace doesn't overwrite: it reports a name that is already there, which XML forbids
        // within one element.
        if (!attributes->emplace(name, text.substr(i, valueEnd - i)).second) return false;
        i = valueEnd + 1;
    }
}

// Enough XML for a manifest: elements and attributes, nesting checked, comments and the
// declaration skipped. False when the text is not well-formed at that level.
bool ReadXmlElements(const std::string& text, std::vector<XmlElement>* elements)
{
    std::vector<std::string> open;
    std::vector<std::string> localPath;
    size_t i = 0;
    while ((i = text.find('<', i)) != std::string::npos) {
        if (text.compare(i, 4, "<!--") == 0 || text.compare(i, 2, "<?") == 0) {
            const char* closing = text[i + 1] == '?' ? "?>" : "-->";
            const size_t end = text.find(closing, i);
            if (end == std::string::npos) return false;
            i = end + std::strlen(closing);
            continue;
        }
        const size_t end = text.find('>', i);
        if (end == std::string::npos || text.compare(i, 2, "<!") == 0) return false;
        std::string tag = text.substr(i + 1, end - i - 1);
        i = end + 1;
        if (!tag.empty() && tag[0] == '/') {
            std::string name = tag.substr(1);
            while (!name.empty() && IsSpace(name.back())) name.pop_back();
            if (open.empty() || open.back() != name) return false;
            open.pop_back();
            localPath.pop_back();
            continue;
        }
        if (open.empty() && !elements->empty()) return false; // a second root
        const bool selfClosing = !tag.empty() && tag.back() == '/';
        if (selfClosing) tag.pop_back();
        const size_t nameEnd = std::find_if(tag.begin(), tag.end(), IsSpace) - tag.begin();
        const std::string name = tag.substr(0, nameEnd);
        if (name.empty()) return false;
        XmlElement element;
        for (const std::string& ancestor : localPath) element.path += ancestor + "/";
        element.path += LocalName(name);
        if (!ReadAttributes(tag.substr(nameEnd), &element.attributes)) return false;
        elements->push_back(element);
        if (!selfClosing) {
            open.push_back(name);
            localPath.push_back(LocalName(name));
        }
    }
    return open.empty() && !elements->empty();
}

// Plain functions: GCC converts no lambda to the x86 build's stdcall pointers.
BOOL CALLBACK CollectLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR languages)
{
    // The last parameter carries a pointer to the caller's vector. It may be a local one, because
    // the enumeration finishes before it returns; TRUE asks for the next language.
    reinterpret_cast<std::vector<WORD>*>(languages)->push_back(language);
    return TRUE;
}

struct ResourceNames {
    std::vector<std::wstring> names;
    std::vector<WORD> ids;
};

BOOL CALLBACK CollectName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR found)
{
    auto* lists = reinterpret_cast<ResourceNames*>(found);
    // Windows passes a numeric id in place of the string pointer, so this test has to come before
    // the name is read as text. Names are copied into the list.
    if (IS_INTRESOURCE(name))
        lists->ids.push_back(static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name)));
    else
        lists->names.push_back(name);
    return TRUE;
}

class ResourcesTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const std::wstring path = BuiltProgramPath();
        if (path.empty()) {
            loadError_ = "QUENDAL_PROGRAM is not set: it must hold the path of the built Quendal program "
                         "(Quendal64.exe or Quendal.exe) whose resources these tests read";
            return;
        }
        // Loaded as data, the program isn't run and its imports aren't resolved, so the tests can
        // also read a program built for another processor than their own.
        module_ = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        if (module_ == nullptr)
            loadError_ = "cannot load " + Utf8(path) + " as a resource file, error " + std::to_string(GetLastError());
    }

    static void TearDownTestSuite()
    {
        if (module_ != nullptr) FreeLibrary(module_);
        module_ = nullptr;
    }

    // Reports the stored reason in each test and keeps its body from running with a null module.
    void SetUp() override { ASSERT_NE(module_, nullptr) << loadError_; }

    // Each failing step gives an empty Block, which the tests check by its null pointer. Nothing
    // has to be released: the memory belongs to the module.
    static Block Resource(LPCWSTR type, LPCWSTR name, WORD language)
    {
        HRSRC found = FindResourceExW(module_, type, name, language);
        if (found == nullptr) return {};
        HGLOBAL loaded = LoadResource(module_, found);
        if (loaded == nullptr) return {};
        return {static_cast<const BYTE*>(LockResource(loaded)), SizeofResource(module_, found)};
    }
    static Block Resource(LPCWSTR type, WORD id, WORD language = MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL))
    {
        return Resource(type, MAKEINTRESOURCEW(id), language);
    }

    static HMODULE module_;
    static std::string loadError_;
};

HMODULE ResourcesTest::module_ = nullptr;
std::string ResourcesTest::loadError_;

TEST_F(ResourcesTest, PanelTemplateIsTheJapaneseExtendedDialogWithItsEightControls)
{
    constexpr WORD kPanel = 101;
    constexpr WORD kJapanese = MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT);

    // The lookup falls back to other languages, so only the enumeration proves which
    // language the template was stored under.
    std::vector<WORD> languages;
    EnumResourceLanguagesW(module_, RT_DIALOG, MAKEINTRESOURCEW(kPanel), CollectLanguage,
                           reinterpret_cast<LONG_PTR>(&languages));
    EXPECT_EQ(languages, std::vector<WORD>{kJapanese});

    const Block block = Resource(RT_DIALOG, kPanel, kJapanese);
    ASSERT_NE(block.data, nullptr) << "no dialog template " << kPanel;
    Reader reader(block);

    const WORD version = reader.Word();
    const WORD signature = reader.Word();
    ASSERT_TRUE(version == 1 && signature == 0xFFFF)
        << "not an extended template: version " << version << ", signature 0x" << std::hex << signature;

    DialogHeader header;
    header.helpId = reader.Dword();
    header.exStyle = reader.Dword();
    header.style = reader.Dword();
    header.itemCount = reader.Word();
    header.x = reader.Short();
    header.y = reader.Short();
    header.cx = reader.Short();
    header.cy = reader.Short();
    header.menu = ReadNameOrOrdinal(reader);
    header.windowClass = ReadNameOrOrdinal(reader);
    header.title = ReadNameOrOrdinal(reader);
    if (header.style & DS_SETFONT) {
        header.pointSize = reader.Word();
        header.weight = reader.Word();
        header.italic = reader.Byte();
        header.charset = reader.Byte();
        header.typeface = reader.String();
    }
    ASSERT_TRUE(reader.Ok()) << "the header runs past the resource's " << block.size << " bytes";

    DialogHeader expectedHeader;
    expectedHeader.style = 0x00CC0848; // WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_CENTER | DS_SHELLFONT
    expectedHeader.itemCount = 8;
    expectedHeader.x = 0;
    expectedHeader.y = 0;
    expectedHeader.cx = 171;
    expectedHeader.cy = 88;
    expectedHeader.title = Text(L"Quendal");
    expectedHeader.pointSize = 8;
    expectedHeader.weight = 400;
    expectedHeader.italic = 0;
    expectedHeader.charset = 1;
    expectedHeader.typeface = L"MS Shell Dlg";
    EXPECT_EQ(header, expectedHeader);

    // clang-format off
    const DialogItem expectedItems[] = {
        // id          class                          text                            style       x    y   cx   cy
        {1002,         Atom(kComboBox),               Text(L""),                      0x50210103,   7,   7, 157, 30},
        {1006,         Atom(kButton),                 Text(L"\u7D42\u4E86"),          0x50010000, 114,  67,  50, 14},
        {1007,         Text(L"msctls_trackbar32"),    Text(L""),                      0x50010118,  26,  44, 138, 15},
        {1005,         Text(L"msctls_trackbar32"),    Text(L""),                      0x50010118,  26,  23, 138, 15},
        {kUnaddressed, Atom(kStatic),                 Text(L"\u5DE6"),                0x50020000,  13,  27,   9,  8},
        {kUnaddressed, Atom(kStatic),                 Text(L"\u53F3"),                0x50020000,  13,  47,   9,  8},
        {1008,         Atom(kButton),                 Text(L"\u521D\u671F\u5316"),    0x50010000,  58,  67,  50, 14},
        {1009,         Atom(kButton),                 Text(L"\u5DE6\u53F3\u9023\u52D5"), 0x50010003, 7, 69, 48, 10},
    };
    // clang-format on
    size_t index = 0;
    for (; index < header.itemCount; ++index) {
        SCOPED_TRACE("item " + std::to_string(index + 1));
        const DialogItem item = ReadDialogItem(reader);
        ASSERT_TRUE(reader.Ok()) << "the item runs past the resource's " << block.size << " bytes";
        if (index < std::size(expectedItems)) {
            EXPECT_EQ(item, expectedItems[index]);
        }
    }
    EXPECT_EQ(index, std::size(expectedItems));
    EXPECT_EQ(reader.Remaining(), 0u) << "bytes left after the last item, at offset " << reader.Offset();
}

TEST_F(ResourcesTest, IconGroupsHoldPalettedPngsWithATransparentBackground)
{
    struct Group {
        WORD id;
        std::vector<int> sizes; // smallest first
    };
    const Group groups[] = {{103, {16, 32}}, {104, {16}}};

    for (const Group& group : groups) {
        SCOPED_TRACE("icon group " + std::to_string(group.id));
        const Block block = Resource(RT_GROUP_ICON, group.id);
        ASSERT_NE(block.data, nullptr);
        Reader reader(block);
        EXPECT_EQ(reader.Word(), 0) << "reserved";
        EXPECT_EQ(reader.Word(), 1) << "resource type: icon";
        const WORD count = reader.Word();

        std::vector<int> sizes;
        for (WORD entry = 0; entry < count && reader.Ok(); ++entry) {
            const int listedWidth = reader.Byte();
            const int listedHeight = reader.Byte();
            reader.Skip(2 + 2 + 2); // colour count, reserved, planes, bit count
            const DWORD listedBytes = reader.Dword();
            const WORD iconId = reader.Word();
            if (!reader.Ok()) break;
            SCOPED_TRACE("icon " + std::to_string(iconId));

            const Block image = Resource(RT_ICON, iconId);
            ASSERT_NE(image.data, nullptr);
            EXPECT_EQ(image.size, listedBytes);
            const PngFacts png = ReadPng(image);
            ASSERT_TRUE(png.signature) << "not a PNG";
            EXPECT_TRUE(png.wellFormed);
            EXPECT_EQ(png.width, png.height);
            EXPECT_EQ(png.width, static_cast<uint32_t>(listedWidth));
            EXPECT_EQ(png.height, static_cast<uint32_t>(listedHeight));
            EXPECT_EQ(png.bitDepth, 8);
            EXPECT_EQ(png.colourType, 3) << "palette";
            EXPECT_TRUE(png.hasPalette);
            ASSERT_FALSE(png.transparency.empty()) << "no tRNS chunk";
            EXPECT_EQ(png.transparency[0], 0) << "palette entry 0 must be fully transparent";
            EXPECT_TRUE(png.chunksInOrder);
            sizes.push_back(static_cast<int>(png.width));
        }
        ASSERT_TRUE(reader.Ok()) << "the directory runs past the resource's " << block.size << " bytes";
        EXPECT_EQ(reader.Remaining(), 0u);
        std::sort(sizes.begin(), sizes.end());
        EXPECT_EQ(sizes, group.sizes);
    }

    // The shell shows the first group in the directory: names sort before ids, ids rise.
    ResourceNames found;
    EnumResourceNamesW(module_, RT_GROUP_ICON, CollectName, reinterpret_cast<LONG_PTR>(&found));
    EXPECT_TRUE(found.names.empty()) << "named icon groups come before 103";
    ASSERT_FALSE(found.ids.empty());
    EXPECT_EQ(*std::min_element(found.ids.begin(), found.ids.end()), 103);
}

TEST_F(ResourcesTest, ManifestOnlyAsksToRunAsTheInvoker)
{
    const Block block = Resource(RT_MANIFEST, 1);
    ASSERT_NE(block.data, nullptr);
    std::string text(reinterpret_cast<const char*>(block.data), block.size);
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);

    std::vector<XmlElement> elements;
    ASSERT_TRUE(ReadXmlElements(text, &elements)) << "not well-formed:\n"
                                                  << text;

    // Anything beyond the trust information (dependencies, compatibility, DPI settings, an
    // identity) would change how Windows loads the program.
    std::vector<std::string> paths;
    for (const XmlElement& element : elements) paths.push_back(element.path);
    EXPECT_EQ(paths, (std::vector<std::string>{
                         "assembly",
                         "assembly/trustInfo",
                         "assembly/trustInfo/security",
                         "assembly/trustInfo/security/requestedPrivileges",
                         "assembly/trustInfo/security/requestedPrivileges/requestedExecutionLevel",
                     }));

    // Windows rejects the whole program when the root lacks these.
    EXPECT_EQ(elements[0].attributes["xmlns"], "urn:schemas-microsoft-com:asm.v1");
    EXPECT_EQ(elements[0].attributes["manifestVersion"], "1.0");

    const auto level = std::find_if(elements.begin(), elements.end(), [](const XmlElement& element) {
        return element.path == "assembly/trustInfo/security/requestedPrivileges/requestedExecutionLevel";
    });
    ASSERT_NE(level, elements.end());
    EXPECT_EQ(level->attributes,
              (std::map<std::string, std::string>{{"level", "asInvoker"}, {"uiAccess", "false"}}));
}

TEST_F(ResourcesTest, DialogLayoutIsTwoZeroBytes)
{
    // The type is a string and not one of the numbered resource types, so it goes to the overload
    // that takes a name for each.
    const Block block = Resource(L"AFX_DIALOG_LAYOUT", MAKEINTRESOURCEW(101), MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
    ASSERT_NE(block.data, nullptr);
    ASSERT_EQ(block.size, 2u);
    EXPECT_EQ(block.data[0], 0);
    EXPECT_EQ(block.data[1], 0);
}

// LoadImageW scales the image that fits best to the size asked for, so the size of what it
// loads proves nothing: the image that the system picks for each size that the shell shows
// (group 103 at 16 and 32) and that the panel holds (103 at 32, 104 at 16; the panel's own
// test reads what it holds from the window) must be stored at that size, and must load as a
// colour icon.
TEST_F(ResourcesTest, EachIconSizeAskedForIsStoredAtThatSizeAndLoadsInColour)
{
    struct Case {
        WORD group;
        int size;
    };
    for (const Case& c : {Case{103, 32}, Case{103, 16}, Case{104, 16}}) {
        SCOPED_TRACE("icon group " + std::to_string(c.group) + " at " + std::to_string(c.size));
        const Block group = Resource(RT_GROUP_ICON, c.group);
        ASSERT_NE(group.data, nullptr);
        // Only chooses: it returns the id of the best match in the directory and loads nothing, so
        // the stored image can be measured before any scaling. The cast is there because the
        // function takes a pointer to non-const bytes.
        const int iconId = LookupIconIdFromDirectoryEx(const_cast<BYTE*>(group.data), TRUE, c.size, c.size,
                                                       LR_DEFAULTCOLOR);
        ASSERT_NE(iconId, 0);
        // If the chosen id has no resource, the facts stay at zero and the size comparisons fail.
        const PngFacts png = ReadPng(Resource(RT_ICON, static_cast<WORD>(iconId)));
        EXPECT_EQ(png.width, static_cast<uint32_t>(c.size)) << "icon " << iconId;
        EXPECT_EQ(png.height, static_cast<uint32_t>(c.size)) << "icon " << iconId;

        // Loaded without LR_SHARED, so the handle belongs to the test and has to be destroyed
        // here.
        HICON icon = static_cast<HICON>(
            LoadImageW(module_, MAKEINTRESOURCEW(c.group), IMAGE_ICON, c.size, c.size, LR_DEFAULTCOLOR));
        ASSERT_NE(icon, nullptr) << "error " << GetLastError();
        ICONINFO info{};
        // GetIconInfo makes bitmaps of its own that the caller must delete and that outlive the
        // icon. The icon can therefore be destroyed first, before an assertion that may leave the
        // function.
        const BOOL gotInfo = GetIconInfo(icon, &info);
        DestroyIcon(icon);
        ASSERT_TRUE(gotInfo);
        // Noted before the bitmap is deleted, so that the expectations can follow the clean-up. A
        // monochrome icon has no colour bitmap, only a mask.
        const bool hasColour = info.hbmColor != nullptr;
        if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        EXPECT_TRUE(info.fIcon);
        EXPECT_TRUE(hasColour) << "loaded as a monochrome icon";
    }
}

} // namespace
