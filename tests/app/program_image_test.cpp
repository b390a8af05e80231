// The headers of the program as it ships, read from the file: what Windows and the binary
// analysers see before a single instruction runs.
#include "tests/support/built_program.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

// One row per program the build makes.
struct ProgramExpectation {
    // Compared without regard to case with the last part of the built program's path; the match
    // selects the row for the whole run.
    const wchar_t* fileName;
    WORD machine;
    WORD optionalHeaderMagic;
    WORD subsystem;
    // Compared as a whole, so a flag too many fails just as a missing one does.
    WORD dllCharacteristics;
    // The file name that .gnu_debuglink has to hold, without a directory.
    const char* debugFile;
};

// The 64-bit row also asks for HIGH_ENTROPY_VA, which matters only where addresses are 64 bits
// wide.
const ProgramExpectation kPrograms[] = {
    {L"Quendal.exe", IMAGE_FILE_MACHINE_I386, IMAGE_NT_OPTIONAL_HDR32_MAGIC, IMAGE_SUBSYSTEM_WINDOWS_GUI,
     IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE | IMAGE_DLLCHARACTERISTICS_NX_COMPAT, "Quendal.debug"},
    {L"Quendal64.exe", IMAGE_FILE_MACHINE_AMD64, IMAGE_NT_OPTIONAL_HDR64_MAGIC, IMAGE_SUBSYSTEM_WINDOWS_GUI,
     IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA | IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE |
         IMAGE_DLLCHARACTERISTICS_NX_COMPAT,
     "Quendal64.debug"},
};

// Both programs import these and nothing else; every one comes with Windows. ADVAPI32 gives
// the stack checks' start-up its random guard value.
const std::vector<std::string> kSystemDlls = {"ADVAPI32.DLL", "COMCTL32.DLL", "DINPUT8.DLL",
                                              "HID.DLL", "KERNEL32.DLL", "MSVCRT.DLL",
                                              "OLE32.DLL", "OLEAUT32.DLL", "USER32.DLL",
                                              "XINPUT1_4.DLL"};

// The part of a section header needed to turn an address in the loaded image into a position in
// the file. The size is the one stored in the file, which can differ from the size in memory.
struct Section {
    std::string name;
    DWORD virtualAddress = 0;
    DWORD rawOffset = 0;
    DWORD rawSize = 0;
};

// What ReadImage gathers. Fields it could not read stay zero, so the contents count only while the
// reader has no error. A directory that the file does not have keeps Size 0.
struct Image {
    IMAGE_FILE_HEADER file = {};
    WORD optionalHeaderMagic = 0;
    WORD subsystem = 0;
    WORD dllCharacteristics = 0;
    IMAGE_DATA_DIRECTORY directories[IMAGE_NUMBEROF_DIRECTORY_ENTRIES] = {};
    std::vector<Section> sections;
    std::vector<std::string> importedDlls;
};

// Pads to four digits, so 0x14C prints as "0x014C"; a longer value is printed in full. The tests
// compare these texts so that a failure shows hexadecimal numbers.
std::string Hex(unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%04X", value);
    return text;
}

// Gives an empty vector when the file cannot be opened or read, the same as for an empty file. The
// caller treats all of these as one error.
std::vector<BYTE> ReadWholeFile(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::vector<BYTE> bytes(GetFileSize(file, nullptr));
    DWORD read = 0;
    if (!bytes.empty() && !ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr)) read = 0;
    CloseHandle(file);
    // Cuts the buffer to the bytes that arrived, which is none after a failed read.
    bytes.resize(read);
    return bytes;
}

// Reads the file as untrusted: every field is bounds-checked, and the first that lies
// outside the file names the error.
class ImageReader {
public:
    // Keeps a reference and no copy, so the bytes must outlive the reader.
    explicit ImageReader(const std::vector<BYTE>& bytes) : bytes_(bytes) {}

    const std::string& Error() const { return error_; }

    // Copies the value out, since a structure in the file need not be aligned for its type. On
    // failure it returns a zeroed value and notes the error, so a caller can go on but must ask
    // Error() before relying on the result.
    template <typename T>
    T At(size_t offset, const char* what)
    {
        T value = {};
        // Subtracting avoids an overflow: with an offset of SIZE_MAX, adding sizeof(T) would wrap
        // round to a small number and pass.
        if (offset > bytes_.size() || bytes_.size() - offset < sizeof(T))
            Fail(std::string(what) + " lies outside the file");
        else
            std::memcpy(&value, bytes_.data() + offset, sizeof(T));
        return value;
    }

    std::string StringAt(size_t offset, const char* what)
    {
        // An offset beyond the file is drawn back to its end, where the search finds no
        // terminating zero and so reports the error.
        const auto* begin = bytes_.data() + std::min(offset, bytes_.size());
        const auto* end = std::find(begin, bytes_.data() + bytes_.size(), BYTE{0});
        if (end == bytes_.data() + bytes_.size()) Fail(std::string(what) + " runs past the file's end");
        return std::string(begin, end);
    }

    void Fail(const std::string& error)
    {
        // The first error is kept, because later ones often only follow from the zeroed values it
        // left behind.
        if (error_.empty()) error_ = error;
    }

private:
    const std::vector<BYTE>& bytes_;
    std::string error_;
};

// Long section names (".gnu_debuglink", ".debug_info") stand in the COFF string table,
// the header holding "/" and their offset there.
std::string SectionName(ImageReader& reader, const IMAGE_FILE_HEADER& file, const IMAGE_SECTION_HEADER& header)
{
    // A name of exactly eight characters has no terminating zero, so the length has to be limited.
    const std::string shortName(reinterpret_cast<const char*>(header.Name),
                                strnlen(reinterpret_cast<const char*>(header.Name), IMAGE_SIZEOF_SHORT_NAME));
    if (shortName.empty() || shortName[0] != '/') return shortName;
    // The string table follows directly after the symbols. A header name of "/4" means the text 4
    // bytes into that table, just behind the table's own size field.
    const size_t strings = size_t{file.PointerToSymbolTable} + size_t{file.NumberOfSymbols} * IMAGE_SIZEOF_SYMBOL;
    return reader.StringAt(strings + std::strtoul(shortName.c_str() + 1, nullptr, 10), "a long section name");
}

// For a section at address 0x1000 stored at 0x400, the address 0x1010 gives 0x400 + 0x10 = 0x410.
// The sections must have been read before.
size_t FileOffset(ImageReader& reader, const Image& image, DWORD rva)
{
    for (const Section& section : image.sections) {
        // The first comparison keeps the unsigned subtraction from wrapping. Measuring against the
        // stored size refuses addresses in a part of the section that exists only in memory.
        if (rva >= section.virtualAddress && rva - section.virtualAddress < section.rawSize)
            return size_t{section.rawOffset} + (rva - section.virtualAddress);
    }
    reader.Fail("the address " + Hex(rva) + " lies in no section");
    // No read can succeed at this offset, so a caller that goes on with it is stopped by the
    // reader's bounds check.
    return SIZE_MAX;
}

// The 32-bit and 64-bit headers place these fields differently but name them alike, so one body
// serves both.
template <typename OptionalHeader>
void ReadOptionalHeader(ImageReader& reader, size_t offset, Image* image)
{
    const auto header = reader.At<OptionalHeader>(offset, "the optional header");
    image->subsystem = header.Subsystem;
    image->dllCharacteristics = header.DllCharacteristics;
    // The count comes from the file. Limited to the array's length it cannot overrun the copy, and
    // with a smaller count the remaining directories stay zero.
    const DWORD count = std::min<DWORD>(header.NumberOfRvaAndSizes, IMAGE_NUMBEROF_DIRECTORY_ENTRIES);
    std::copy(header.DataDirectory, header.DataDirectory + count, image->directories);
}

std::vector<std::string> ImportedDlls(ImageReader& reader, const Image& image)
{
    std::vector<std::string> names;
    const IMAGE_DATA_DIRECTORY& imports = image.directories[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.Size == 0) return names;
    size_t offset = FileOffset(reader, image, imports.VirtualAddress);
    // The table carries no length: a descriptor with a zero Name ends it. Without one the offset
    // runs off the file, and the reader's error ends the loop.
    for (;; offset += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        const auto descriptor = reader.At<IMAGE_IMPORT_DESCRIPTOR>(offset, "an import descriptor");
        if (!reader.Error().empty() || descriptor.Name == 0) break;
        std::string name = reader.StringAt(FileOffset(reader, image, descriptor.Name), "an imported DLL's name");
        // Upper case and the sort below make the list independent of spelling and link order. The
        // cast is needed because toupper is undefined for negative char values.
        for (char& letter : name) letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Follows the headers in file order, each giving the place of the next. It does not stop at the
// first failure: zeroed values carry it on, and the reader's first error tells the caller whether
// the image can be used.
Image ReadImage(ImageReader& reader)
{
    Image image;
    const auto dos = reader.At<IMAGE_DOS_HEADER>(0, "the DOS header");
    if (dos.e_magic != IMAGE_DOS_SIGNATURE) reader.Fail("no MZ header");
    // The field is signed. As a DWORD a negative value becomes a large offset, which the bounds
    // check refuses.
    const size_t ntHeaders = static_cast<DWORD>(dos.e_lfanew);
    if (reader.At<DWORD>(ntHeaders, "the PE signature") != IMAGE_NT_SIGNATURE) reader.Fail("no PE signature");
    image.file = reader.At<IMAGE_FILE_HEADER>(ntHeaders + sizeof(DWORD), "the file header");
    const size_t optionalHeader = ntHeaders + sizeof(DWORD) + sizeof(IMAGE_FILE_HEADER);
    // The magic is read by itself first, because it decides which of the two layouts the rest has.
    image.optionalHeaderMagic = reader.At<WORD>(optionalHeader, "the optional header");
    if (image.optionalHeaderMagic == IMAGE_NT_OPTIONAL_HDR32_MAGIC)
        ReadOptionalHeader<IMAGE_OPTIONAL_HEADER32>(reader, optionalHeader, &image);
    else if (image.optionalHeaderMagic == IMAGE_NT_OPTIONAL_HDR64_MAGIC)
        ReadOptionalHeader<IMAGE_OPTIONAL_HEADER64>(reader, optionalHeader, &image);
    else
        reader.Fail("an optional header of unknown kind " + Hex(image.optionalHeaderMagic));

    // The section table starts where the file says the optional header ends, which need not be the
    // size of the structure.
    const size_t sections = optionalHeader + image.file.SizeOfOptionalHeader;
    // Stopping at an error keeps a damaged section count from causing thousands of useless reads.
    for (WORD index = 0; index < image.file.NumberOfSections && reader.Error().empty(); ++index) {
        const auto header =
            reader.At<IMAGE_SECTION_HEADER>(sections + index * sizeof(IMAGE_SECTION_HEADER), "a section header");
        image.sections.push_back({SectionName(reader, image.file, header), header.VirtualAddress,
                                  header.PointerToRawData, header.SizeOfRawData});
    }
    // Comes last, because finding the import table in the file takes both the directories and the
    // sections.
    if (reader.Error().empty()) image.importedDlls = ImportedDlls(reader, image);
    return image;
}

// Accepts both kinds of slash, and returns a path without one unchanged.
std::wstring FileName(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

class ProgramImageTest : public testing::Test {
protected:
    // Reads the program once for all the tests. A failure is stored in error_ and not asserted
    // here, so SetUp can report it for each test.
    static void SetUpTestSuite()
    {
        const std::wstring path = BuiltProgramPath();
        if (path.empty()) {
            error_ = "QUENDAL_PROGRAM is not set: it must hold the path of the built Quendal program";
            return;
        }
        const std::wstring name = FileName(path);
        const auto row = std::find_if(std::begin(kPrograms), std::end(kPrograms), [&](const ProgramExpectation& p) {
            return lstrcmpiW(p.fileName, name.c_str()) == 0;
        });
        if (row == std::end(kPrograms)) {
            error_ = "no expectations for a program of this name";
            return;
        }
        expected_ = &*row;
        bytes_ = ReadWholeFile(path);
        if (bytes_.empty()) {
            error_ = "cannot read the program";
            return;
        }
        ImageReader reader(bytes_);
        image_ = ReadImage(reader);
        error_ = reader.Error();
    }

    // A failed assertion here keeps the test's body from running, so the bodies can use expected_
    // and image_ without checking them.
    void SetUp() override { ASSERT_TRUE(error_.empty()) << BuiltProgramPath() << ": " << error_; }

    // Gives null when there is no such section; otherwise the pointer leads into image_, which
    // lives as long as the suite.
    const Section* FindSection(const std::string& name) const
    {
        const auto found = std::find_if(image_.sections.begin(), image_.sections.end(),
                                        [&](const Section& section) { return section.name == name; });
        return found == image_.sections.end() ? nullptr : &*found;
    }

    static const ProgramExpectation* expected_;
    static std::vector<BYTE> bytes_;
    static Image image_;
    static std::string error_;
};

const ProgramExpectation* ProgramImageTest::expected_ = nullptr;
std::vector<BYTE> ProgramImageTest::bytes_;
Image ProgramImageTest::image_;
std::string ProgramImageTest::error_;

TEST_F(ProgramImageTest, IsAWindowsGuiProgramForItsMachine)
{
    EXPECT_EQ(Hex(image_.file.Machine), Hex(expected_->machine));
    EXPECT_EQ(Hex(image_.optionalHeaderMagic), Hex(expected_->optionalHeaderMagic));
    EXPECT_EQ(image_.subsystem, expected_->subsystem);
    EXPECT_TRUE(image_.file.Characteristics & IMAGE_FILE_EXECUTABLE_IMAGE);
    EXPECT_FALSE(image_.file.Characteristics & IMAGE_FILE_DLL);
}

TEST_F(ProgramImageTest, ImportsFromSystemDllsOnly)
{
    // The lists must be equal, so an import that has disappeared fails the test as well as a new
    // one.
    EXPECT_EQ(image_.importedDlls, kSystemDlls);
}

TEST_F(ProgramImageTest, AsksForAslrWithItsRelocationsKeptAndForNx)
{
    EXPECT_EQ(Hex(image_.dllCharacteristics), Hex(expected_->dllCharacteristics));
    EXPECT_FALSE(image_.file.Characteristics & IMAGE_FILE_RELOCS_STRIPPED);
    // The flag alone is not enough: without base relocations Windows cannot move the image to
    // another address.
    EXPECT_GT(image_.directories[IMAGE_DIRECTORY_ENTRY_BASERELOC].Size, 0u) << "no base relocations";
    EXPECT_NE(FindSection(".reloc"), nullptr);
}

TEST_F(ProgramImageTest, CarriesNoDebugInformationButTheLinkToItsDebugFile)
{
    // Relies on SectionName having resolved the long names, since a raw "/4" would pass unnoticed.
    // ".gnu_debuglink" does not begin with ".debug" and is allowed.
    for (const Section& section : image_.sections)
        EXPECT_NE(section.name.rfind(".debug", 0), 0u) << "debug section " << section.name;
    EXPECT_EQ(image_.directories[IMAGE_DIRECTORY_ENTRY_DEBUG].Size, 0u) << "a debug directory";

    // .gnu_debuglink: the debug file's name, then padding and its CRC.
    const Section* link = FindSection(".gnu_debuglink");
    ASSERT_NE(link, nullptr) << "no .gnu_debuglink";
    ImageReader reader(bytes_);
    // StringAt stops at the first zero, so the padding and the CRC behind the name do not enter
    // the comparison.
    EXPECT_EQ(reader.StringAt(link->rawOffset, ".gnu_debuglink"), expected_->debugFile);
}

TEST_F(ProgramImageTest, HasNoTimestamp)
{
    // A build time in this field would make two builds of the same source differ.
    EXPECT_EQ(image_.file.TimeDateStamp, 0u);
}

} // namespace
