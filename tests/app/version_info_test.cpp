// The version resource as Windows reads it from the built program: what a file's Properties
// and Task Manager show. The version expected is the release's, which the build hands over
// from project() (QUENDAL_RELEASE_VERSION), not whatever the resource script holds.
#include "tests/support/built_program.h"
#include "tests/support/utf8.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

const std::wstring kRelease = L"" QUENDAL_RELEASE_VERSION;
// Each tree's tests read that tree's program.
const std::wstring kProgramFile = sizeof(void*) == 8 ? L"Quendal64.exe" : L"Quendal.exe";

std::wstring FourPartVersion(DWORD high, DWORD low)
{
    return std::to_wstring(HIWORD(high)) + L"." + std::to_wstring(LOWORD(high)) + L"." +
           std::to_wstring(HIWORD(low)) + L"." + std::to_wstring(LOWORD(low));
}

class VersionInfoTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const std::wstring path = BuiltProgramPath();
        if (path.empty()) {
            error_ = "QUENDAL_PROGRAM is not set: it must hold the path of the built Quendal program";
            return;
        }
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
        if (size == 0) {
            error_ = Utf8(path) + " has no version resource that Windows reads, error " +
                     std::to_string(GetLastError());
            return;
        }
        data_.resize(size);
        if (!GetFileVersionInfoW(path.c_str(), 0, size, data_.data()))
            error_ = "cannot read the version resource of " + Utf8(path) + ", error " + std::to_string(GetLastError());
    }

    static void TearDownTestSuite() { data_.clear(); }

    void SetUp() override { ASSERT_TRUE(error_.empty()) << error_; }

    // The value at a path of the resource, with its length as VerQueryValueW counts it.
    static bool Query(const std::wstring& subBlock, void** value, UINT* length)
    {
        *value = nullptr;
        *length = 0;
        return VerQueryValueW(data_.data(), subBlock.c_str(), value, length) && *value != nullptr;
    }

    // A string value, up to its terminator or the length that the resource gives.
    static testing::AssertionResult Text(const std::wstring& subBlock, std::wstring* text)
    {
        void* value = nullptr;
        UINT length = 0;
        if (!Query(subBlock, &value, &length)) return testing::AssertionFailure() << "no value";
        const wchar_t* begin = static_cast<const wchar_t*>(value);
        text->assign(begin, std::find(begin, begin + length, L'\0'));
        return testing::AssertionSuccess();
    }

    static std::vector<BYTE> data_;
    static std::string error_;
};

std::vector<BYTE> VersionInfoTest::data_;
std::string VersionInfoTest::error_;

TEST_F(VersionInfoTest, FixedPartIsTheReleasesVersionOfAnApplicationWithNoFlagsAndNoDate)
{
    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(Query(L"\\", &value, &length)) << "no fixed part";
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);

    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(FourPartVersion(fixed->dwFileVersionMS, fixed->dwFileVersionLS), kRelease + L".0");
    EXPECT_EQ(FourPartVersion(fixed->dwProductVersionMS, fixed->dwProductVersionLS), kRelease + L".0");
    // No debug, pre-release, patched, private or special build.
    EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u);
    EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
    // A date would make each build's bytes differ.
    EXPECT_EQ(fixed->dwFileDateMS, 0u);
    EXPECT_EQ(fixed->dwFileDateLS, 0u);
}

TEST_F(VersionInfoTest, TranslationsAreEnglishAndJapaneseInUnicode)
{
    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(Query(L"\\VarFileInfo\\Translation", &value, &length)) << "no translation list";
    ASSERT_EQ(length % (2 * sizeof(WORD)), 0u) << "a translation list of " << length << " bytes";
    const WORD* words = static_cast<const WORD*>(value);
    std::vector<std::pair<WORD, WORD>> translations;
    for (UINT i = 0; i < length / sizeof(WORD); i += 2) translations.emplace_back(words[i], words[i + 1]);
    // Language ids and code page 1200, UTF-16.
    EXPECT_EQ(translations, (std::vector<std::pair<WORD, WORD>>{{0x0409, 1200}, {0x0411, 1200}}));
}

TEST_F(VersionInfoTest, EachTranslationNamesTheProgramItsVersionFileAndLicence)
{
    struct Row {
        const wchar_t* name;
        std::wstring value;
    };
    const Row rows[] = {
        {L"FileDescription", L"Quendal"},
        {L"ProductName", L"Quendal"},
        {L"FileVersion", kRelease},
        {L"ProductVersion", kRelease},
        {L"OriginalFilename", kProgramFile},
        {L"LegalCopyright", L"Copyright (c) 2026 the Quendal developers"},
    };
    for (const wchar_t* translation : {L"040904B0", L"041104B0"}) {
        for (const Row& row : rows) {
            const std::wstring path = std::wstring(L"\\StringFileInfo\\") + translation + L"\\" + row.name;
            SCOPED_TRACE(Utf8(path));
            std::wstring text;
            const testing::AssertionResult found = Text(path, &text);
            EXPECT_TRUE(found);
            if (found) {
                EXPECT_EQ(text, row.value);
            }
        }
    }
}

} // namespace
