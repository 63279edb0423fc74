/*
 * Builds the colour option control and the gradient bars of the colour dialog. The control lays a
 * swatch, the hex code and a button over a framed box. The button opens the shared colour dialog
 * on the control's colour and hands it a result handler, which writes back through SetColor and so
 * raises OnChange. Each track bar paints its gradient one column at a time. The saturation and
 * luminance bars repaint when they are given new values for their other HSL components.
 */
#include "ColorComboEx.h"

#include "AppHooks.h"
#include "ColorDialogFormUnit.h"
#include "Guard.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPointer>

#include <cmath>

namespace {

QIcon HookImage(int index)
{
    // Without an image hook the button gets an empty icon.
    return AppHooks.Image ? AppHooks.Image(index) : QIcon();
}

} // namespace

// --- TColorTrackBar ------------------------------------------------------

TColorTrackBar::TColorTrackBar(QWidget *AOwner, TBitmapType BitmapType)
    : TBitmapTrackBar(AOwner), FBitmapType(BitmapType)
{
    Guarded(QStringLiteral("TColorTrackBar.Create"), [this] {
        setFocusPolicy(Qt::NoFocus); // the focus stays with the parent
        // Saturation and luminance bars run 0..1, start in the middle and hold all three HSL
        // components at 0.5. The primary bars run 0..255 and start at 127.
        if (FBitmapType == btLuminance || FBitmapType == btSaturation) {
            SetMax(1);
            SetValue(0.5f);
            FHue = FSat = FLum = 0.5f;
        } else {
            SetMax(255);
            SetValue(127);
        }
    });
}

void TColorTrackBar::UpdateLum(float H, float S)
{
    // Only a luminance bar takes this. It keeps the hue and saturation for the next gradient it
    // paints.
    if (FBitmapType != btLuminance)
        return;
    FHue = H;
    FSat = S;
    Guarded(QStringLiteral("TColorTrackBar.UpdateLum"), [this] { RebuildBitmap(); });
}

void TColorTrackBar::UpdateSat(float H, float L)
{
    if (FBitmapType != btSaturation)
        return;
    FHue = H;
    FLum = L;
    Guarded(QStringLiteral("TColorTrackBar.UpdateSat"), [this] { RebuildBitmap(); });
}

void TColorTrackBar::FillBitmap()
{
    Guarded(QStringLiteral("TColorTrackBar.FillBitmap"), [this] {
        QImage &bitmap = BitmapToFill();
        const int w = bitmap.width();
        for (int x = 0; x < w; ++x) {
            // p runs from 0 at the left edge to just under 1 at the right. A zero-width bitmap
            // paints nothing.
            const double p = double(x) / double(w);
            // Example: at x = 50 of 100, 255 - 127.5 = 127.5 rounds to 128, so a red bar paints
            // 0xFFFF8080 there. The left edge is white and the right edge nears the pure primary.
            const TAlphaColor c = TAlphaColor(std::nearbyint(255 - 255 * p)); // halves to even
            TAlphaColor pixel = 0;
            switch (FBitmapType) {
            case btRed:
                pixel = 0xFFFF0000u | c << 8 | c;
                break;
            case btGreen:
                pixel = 0xFF00FF00u | c << 16 | c;
                break;
            case btBlue:
                pixel = 0xFF0000FFu | c << 16 | c << 8;
                break;
            case btSaturation:
                pixel = HSLtoRGB(FHue, float(p), FLum);
                break;
            case btLuminance:
                pixel = HSLtoRGB(FHue, FSat, float(p));
                break;
            }
            // Every row of a column gets the same colour.
            for (int y = 0; y < bitmap.height(); ++y)
                bitmap.setPixel(x, y, pixel);
        }
    });
}

// --- TColorComboEx -------------------------------------------------------

TColorComboEx::TColorComboEx(QWidget *AParent) : QWidget(AParent)
{
    Guarded(QStringLiteral("TColorComboEx.Create"), [this] {
        setGeometry(121, 0, 100, 22);
        setFixedHeight(22);
        auto *grid = new QGridLayout(this);
        grid->setContentsMargins(0, 0, 0, 0);
        FRectangle = new TRectangle(this);
        FRectangle->SetFill(0xFFFFFFFF);
        FRectangle->SetStroke(0xFF797979);
        grid->addWidget(FRectangle, 0, 0);

        auto *row = new QHBoxLayout;
        row->setContentsMargins(4, 0, 1, 0);
        row->setSpacing(0);
        FColorBox = new TColorBox(this);
        FColorBox->setFixedSize(14, 14);
        row->addWidget(FColorBox, 0, Qt::AlignVCenter);
        row->addSpacing(2 + 2);
        FLabel = new QLabel(this);
        FLabel->setWordWrap(false);
        SetFontSize(FLabel, 10.5);
        // The label takes all the width the swatch and the button leave over.
        row->addWidget(FLabel, 1);
        row->addSpacing(2);
        FGlyph = new QToolButton(this);
        FGlyph->setAutoRaise(true);
        FGlyph->setFixedSize(18, 16);
        FGlyph->setIconSize(QSize(16, 16));
        FGlyph->setIcon(HookImage(12));
        FGlyph->setFocusPolicy(Qt::NoFocus);
        connect(FGlyph, &QToolButton::clicked, this, &TColorComboEx::GlyphOnClick);
        row->addWidget(FGlyph, 0, Qt::AlignVCenter);
        // The frame and the row share cell 0,0, so the row is drawn over the frame.
        grid->addLayout(row, 0, 0);
        FColor = 0xFFFFFFFF;
    });
}

TColorComboEx::~TColorComboEx()
{
    // Deleting a child removes it from its parent, so the widget's own cleanup does not free these
    // a second time.
    delete FLabel;
    delete FGlyph;
    delete FColorBox;
    delete FRectangle;
}

void TColorComboEx::SetColor(TAlphaColor AColor)
{
    // Written before the guarded work, so Color() returns the new value even if refreshing the
    // parts fails.
    FColor = AColor;
    Guarded(QStringLiteral("TColorComboEx.SetColor"), [this] {
        FColorBox->SetColor(FColor);
        // Example: 0xFF3366CC shows as "#FF3366CC". The zero padding keeps eight digits for
        // colours with a small alpha.
        FLabel->setText(QStringLiteral("#%1").arg(FColor, 8, 16, QLatin1Char('0')).toUpper());
        // Raised on every call, also when the colour did not change.
        RaiseEvent(OnChange, this);
    });
}

void TColorComboEx::GlyphOnClick()
{
    Guarded(QStringLiteral("TColorComboEx.GlyphOnClick"), [this] {
        // The popup is shown before the dialog check, so it opens even when there is no dialog.
        if (AppHooks.ShowPopup)
            AppHooks.ShowPopup();
        if (ColorDialogForm == nullptr)
            return;
        // The rows, this control with them, may be freed while the dialog is open: the
        // dialog's answer then reaches nothing.
        ColorDialogForm->ColorEvent = [self = QPointer<TColorComboEx>(this)](TAlphaColor AColor) {
            if (self)
                self->ColorEvent(AColor);
        };
        // The dialog's handler is replaced on each opening, so only the control opened last gets
        // the answer. SetOrgColor then loads this control's colour as both the original and the
        // current colour.
        ColorDialogForm->SetOrgColor(FColor);
        ColorDialogForm->ShowFormBase();
    });
}
