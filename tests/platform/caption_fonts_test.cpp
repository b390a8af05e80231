// What Wine draws the panel's frame with, as the scripts make its prefix: the caption's
// buttons are glyphs of the Marlett font, and Japanese Windows sets the title in a
// proportional face. Without them the close box shows a letter and the title is monospaced.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

int CALLBACK NoteFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found)
{
    *reinterpret_cast<bool*>(found) = true;
    return 0;
}

TEST(CaptionFonts, CaptionButtonsHaveTheirSymbolFont)
{
    LOGFONTW wanted = {};
    wanted.lfCharSet = DEFAULT_CHARSET;
    lstrcpyW(wanted.lfFaceName, L"Marlett");
    bool found = false;
    HDC screen = GetDC(nullptr);
    EnumFontFamiliesExW(screen, &wanted, NoteFound, reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, screen);
    EXPECT_TRUE(found) << "no Marlett font: the caption's buttons are drawn as letters";
}

TEST(CaptionFonts, CaptionTitleIsSetInAProportionalFace)
{
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof(metrics);
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0));
    HFONT caption = CreateFontIndirectW(&metrics.lfCaptionFont);
    ASSERT_NE(caption, nullptr);
    HDC screen = GetDC(nullptr);
    HGDIOBJ old = SelectObject(screen, caption);
    wchar_t face[LF_FACESIZE] = {};
    GetTextFaceW(screen, LF_FACESIZE, face);
    SIZE narrow = {};
    SIZE wide = {};
    GetTextExtentPoint32W(screen, L"iiiiiiii", 8, &narrow);
    GetTextExtentPoint32W(screen, L"WWWWWWWW", 8, &wide);
    SelectObject(screen, old);
    ReleaseDC(nullptr, screen);
    DeleteObject(caption);
    const std::string faceName(face, face + lstrlenW(face));
    EXPECT_LT(narrow.cx * 2, wide.cx) << "the caption's face, " << faceName << " for "
                                      << std::string(metrics.lfCaptionFont.lfFaceName,
                                                     metrics.lfCaptionFont.lfFaceName +
                                                         lstrlenW(metrics.lfCaptionFont.lfFaceName))
                                      << ", gives \"iiiiiiii\" " << narrow.cx << " pixels and \"WWWWWWWW\" "
                                      << wide.cx << ": monospaced";
}

} // namespace
