#include "FontConfiguration.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

struct TConfigDeleter
{
    void operator()(FcConfig *config) const { FcConfigDestroy(config); }
};
using TConfig = std::unique_ptr<FcConfig, TConfigDeleter>;

// Every font the configuration offers for the pattern, best first, each with the rendering
// settings (hinting, antialiasing, ...) its rules give it, one per line.
std::string FontsFor(FcConfig *config, const char *name)
{
    FcPattern *pattern = FcNameParse(reinterpret_cast<const FcChar8 *>(name));
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcFontSet *fonts = FcFontSort(config, pattern, FcTrue, nullptr, &result);
    std::string text;
    for (int i = 0; fonts != nullptr && i < fonts->nfont; ++i) {
        FcPattern *font = FcFontRenderPrepare(config, pattern, fonts->fonts[i]);
        FcChar8 *unparsed = FcNameUnparse(font);
        text += reinterpret_cast<const char *>(unparsed);
        text += '\n';
        std::free(unparsed);
        FcPatternDestroy(font);
    }
    if (fonts != nullptr)
        FcFontSetDestroy(fonts);
    FcPatternDestroy(pattern);
    return text;
}

} // namespace

// The quicker load must leave users' fonts exactly as fontconfig's own start gives them.
TEST(FontConfiguration, OffersTheFontsOfFontconfigsOwnStart)
{
    const TConfig ours(LoadFontConfiguration());
    if (ours == nullptr)
        GTEST_SKIP() << "this machine's configuration leaves the start to fontconfig itself";
    const TConfig own(FcInitLoadConfigAndFonts());
    ASSERT_NE(own, nullptr);
    for (const char *name :
         {"Sans", "Serif", "Monospace", "sans-serif:lang=ja", "Sans:lang=ar", "Helvetica:bold",
          "Times New Roman:italic", "Courier New", "emoji", "DejaVu Sans:pixelsize=9"}) {
        SCOPED_TRACE(name);
        const std::string fonts = FontsFor(own.get(), name);
        EXPECT_FALSE(fonts.empty());
        EXPECT_EQ(FontsFor(ours.get(), name), fonts);
    }
}
