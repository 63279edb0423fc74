#pragma once

// The colour option control of the Settings page and the gradient track bars of the colour
// dialog.

#include "ColorWidgets.h"

#include <QToolButton>

class TColorDialogForm;

enum class TBitmapType : std::uint8_t { btRed, btGreen, btBlue, btSaturation, btLuminance };
using enum TBitmapType;

// A track bar over a gradient: white to the pure primary for red, green and blue (0..255),
// or saturation or luminance 0..1 at the bar's other two HSL components.
class TColorTrackBar : public TBitmapTrackBar
{
    Q_OBJECT
public:
    TColorTrackBar(QWidget *AOwner, TBitmapType BitmapType);

    TBitmapType BitmapType() const { return FBitmapType; }
    // New hue and saturation of a luminance bar; other kinds ignore it.
    void UpdateLum(float H, float S);
    // New hue and luminance of a saturation bar; other kinds ignore it.
    void UpdateSat(float H, float L);

protected:
    void FillBitmap() override;

private:
    TBitmapType FBitmapType;
    float FHue = 0;
    float FSat = 0;
    float FLum = 0;
};

// A white box with a colour swatch, the colour's code "#AARRGGBB" and a button that opens the
// colour dialog on the colour. OnChange is raised on every write of Color.
class TColorComboEx : public QWidget
{
    Q_OBJECT
public:
    explicit TColorComboEx(QWidget *AParent);
    ~TColorComboEx() override;

    TAlphaColor Color() const { return FColor; }
    void SetColor(TAlphaColor AColor);
    // The result handler handed to the colour dialog.
    void ColorEvent(TAlphaColor AColor) { SetColor(AColor); }

    TNotifyEvent OnChange;

    QSize sizeHint() const override { return QSize(100, 22); }

    // The parts, for the page's tests.
    TColorBox *ColorBox() const { return FColorBox; }
    QLabel *Label() const { return FLabel; }
    QToolButton *Glyph() const { return FGlyph; }

private:
    void GlyphOnClick();

    TAlphaColor FColor = 0xFFFFFFFF;
    TRectangle *FRectangle = nullptr;
    TColorBox *FColorBox = nullptr;
    QLabel *FLabel = nullptr;
    QToolButton *FGlyph = nullptr;
};
