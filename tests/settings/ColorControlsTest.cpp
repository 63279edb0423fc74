/*
 * Checks the colour track bars and the colour combo control. For the bars it covers the gradient
 * each kind paints into its bitmap, the range and starting value of each kind, and which Update
 * call redraws which kind. It also checks the RGB/HSL helpers, and how the combo shows a colour
 * and reports each write. Bar builds a bar and rebuilds its bitmap at the chosen width, and the
 * tests read that bitmap's pixels.
 */
#include "ColorComboEx.h"
#include "TestSupport.h"

#include <QLabel>

namespace {

// A bar of the given kind whose bitmap is width x 11 pixels.
std::unique_ptr<TColorTrackBar> Bar(TBitmapType type, int width)
{
    auto bar = std::make_unique<TColorTrackBar>(nullptr, type);
    // The bitmap width follows the widget width, so the resize has to come before RebuildBitmap.
    bar->resize(width, 19);
    bar->RebuildBitmap();
    return bar;
}

} // namespace

TEST(ColorTrackBarTest, GradientPixels)
{
    struct Case
    {
        const char *name;
        TBitmapType type;
        int width;
        int x;
        QRgb pixel;
    };
    // Pixel x takes x / width of the range, so the last pixel never reaches the end. In a 2-wide
    // red bar, pixel 1 drops green and blue by 255 / 2 = 127.5, leaving 127.5, which rounds to
    // 0x80.
    const Case cases[] = {
        {"red start is white", btRed, 141, 0, 0xFFFFFFFF},
        {"red end: 255 - 255 * 140 / 141 = 1.81 gives 2", btRed, 141, 140, 0xFFFF0202},
        {"red 2 wide: 127.5 halves to even", btRed, 2, 1, 0xFFFF8080},
        {"green 2 wide", btGreen, 2, 1, 0xFF80FF80},
        {"blue 2 wide", btBlue, 2, 1, 0xFF8080FF},
        {"saturation at hue 0, luminance 0.5 starts grey", btSaturation, 141, 0, 0xFF808080},
        {"luminance starts black", btLuminance, 141, 0, 0xFF000000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto bar = Bar(c.type, c.width);
        const QImage &bitmap = bar->Bitmap();
        ASSERT_EQ(bitmap.width(), c.width);
        EXPECT_EQ(bitmap.pixel(c.x, 0), c.pixel);
        EXPECT_EQ(bitmap.pixel(c.x, bitmap.height() - 1), c.pixel); // every row alike
    }
}

TEST(ColorTrackBarTest, KindsStartAtTheirMiddleAndEmptyBitmapsAreNotFilled)
{
    // Red runs from 0 to 255 and starts at 127, the whole-number middle; luminance and saturation
    // run from 0 to 1 and start at 0.5.
    EXPECT_EQ(Bar(btRed, 10)->Max(), 255.0f);
    EXPECT_EQ(Bar(btRed, 10)->Value(), 127.0f);
    EXPECT_EQ(Bar(btLuminance, 10)->Max(), 1.0f);
    EXPECT_EQ(Bar(btSaturation, 10)->Value(), 0.5f);
    // A zero-width bar leaves its bitmap null rather than making an empty image.
    EXPECT_TRUE(Bar(btRed, 0)->Bitmap().isNull());
}

TEST(ColorTrackBarTest, UpdateRedrawsOnlyItsOwnKind)
{
    const auto lum = Bar(btLuminance, 3);
    const auto sat = Bar(btSaturation, 3);
    const QImage lumBefore = lum->Bitmap();
    const QImage satBefore = sat->Bitmap();

    // These cross calls do nothing: the bitmaps stay equal pixel for pixel.
    lum->UpdateSat(0.3f, 0.9f);
    sat->UpdateLum(0.3f, 0.9f);
    EXPECT_EQ(lum->Bitmap(), lumBefore);
    EXPECT_EQ(sat->Bitmap(), satBefore);

    // Saturation bar at hue 0 (red), luminance 0.5: pixel 2 of 3 is saturation 2/3.
    sat->UpdateSat(0, 0.5f);
    EXPECT_EQ(sat->Bitmap().pixel(2, 0), HSLtoRGB(0, 2.0f / 3, 0.5f));
    lum->UpdateLum(0, 1);
    EXPECT_NE(lum->Bitmap(), lumBefore);
    EXPECT_EQ(lum->Value(), 0.5f); // the value is left alone
}

TEST(ColorTrackBarTest, HslConversionRoundTripsEveryGrey)
{
    // Greys have zero saturation, so the hue is arbitrary, yet every fifth byte value must come
    // back exactly.
    for (int v = 0; v < 256; v += 5) {
        const TAlphaColor grey = 0xFF000000u | TAlphaColor(v) * 0x010101u;
        float h = 0, s = 0, l = 0;
        RGBtoHSL(grey, h, s, l);
        EXPECT_EQ(HSLtoRGB(h, s, l), grey) << v;
    }
    EXPECT_EQ(HSLtoRGB(0, 1, 0.5f), 0xFFFF0000u);
    // The result matches 0x40 / 255 ≈ 0.251, so the alpha byte 0xA0 does not enter into it.
    EXPECT_NEAR(Luminance(0xA0404040), 0.25, 0.01);
}

TEST(ColorComboExTest, ShowsTheCodeAndReportsEveryWrite)
{
    TColorComboEx combo(nullptr);
    EXPECT_EQ(combo.Color(), 0xFFFFFFFFu); // before the first write
    int changes = 0;
    combo.OnChange = [&](void *sender) {
        EXPECT_EQ(sender, &combo);
        ++changes;
    };

    combo.SetColor(0xA0404040);
    EXPECT_EQ(combo.Label()->text(), QStringLiteral("#A0404040"));
    EXPECT_EQ(combo.ColorBox()->Color(), 0xA0404040u);
    // Writing the same colour again still raises OnChange, so two equal writes give two changes.
    combo.SetColor(0xA0404040);
    EXPECT_EQ(changes, 2);
    combo.SetColor(0);
    // The label is "#" followed by the eight upper-case, zero-padded hex digits of the ARGB value.
    EXPECT_EQ(combo.Label()->text(), QStringLiteral("#00000000"));
}
