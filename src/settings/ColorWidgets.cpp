/*
 * Implements the HSL conversions and the painting and mouse handling of the colour widgets. Track
 * bars keep a Value clamped to Min..Max and draw their thumb from it. They rebuild their
 * background bitmap when the band's size changes, and the subclass's FillBitmap supplies its
 * contents. The quad caches one rendered square per hue and maps clicks to saturation and
 * luminance. The picker maps vertical clicks to a hue and pushes each new hue into its linked
 * quad. Track bars and the quad route code and mouse changes through the same setters, so OnChange
 * fires for both.
 */
#include "ColorWidgets.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

float Clamp01(float value)
{
    return std::clamp(value, 0.0f, 1.0f);
}

// One channel of the HSL-to-RGB step. t is wrapped once into 0..1, then the channel rises from p
// to q over the first sixth, holds q until one half and falls back to p by two thirds. For
// example, p 0, q 1, t 1/12 gives 0.5.
double HueToChannel(double p, double q, double t)
{
    if (t < 0)
        t += 1;
    if (t > 1)
        t -= 1;
    if (t < 1.0 / 6)
        return p + (q - p) * 6 * t;
    if (t < 0.5)
        return q;
    if (t < 2.0 / 3)
        return p + (q - p) * (2.0 / 3 - t) * 6;
    return p;
}

// Scales a 0..1 fraction by 255 and rounds with nearbyint, so 0.5 gives 127.5 and then 128. The
// clamp keeps slightly out-of-range fractions inside 0..255.
TAlphaColor ChannelByte(double fraction)
{
    return TAlphaColor(std::clamp(std::nearbyint(255 * fraction), 0.0, 255.0));
}

// Cells are 4 pixels, and the parity of (x + y) / cell alternates grey and white. The clip stops
// the last row and column of cells from spilling past the area.
void PaintCheckerboard(QPainter &painter, const QRect &area)
{
    constexpr int cell = 4;
    painter.save();
    painter.setClipRect(area);
    for (int y = area.top(); y <= area.bottom(); y += cell) {
        for (int x = area.left(); x <= area.right(); x += cell)
            painter.fillRect(x, y, cell, cell, ((x + y) / cell) % 2 ? QColor(204, 204, 204) : Qt::white);
    }
    painter.restore();
}

// Position 0..1 of a coordinate across a length of pixels.
float Fraction(int coordinate, int length)
{
    // The first pixel maps to 0 and the last (length - 1) to 1, so length 101 and coordinate 50
    // give 0.5. Lengths of 0 or 1 give 0 instead of dividing by zero, and coordinates dragged past
    // an edge are clamped.
    return length <= 1 ? 0.0f : Clamp01(float(coordinate) / float(length - 1));
}

} // namespace

TAlphaColor HSLtoRGB(float H, float S, float L)
{
    double r = L;
    double g = L;
    double b = L;
    if (S != 0) {
        // With S 0 the branch is skipped and all three channels equal L (grey). For example, L 0.5
        // and S 1 give q 1 and p 0; H 0 then yields red 1, green 0 and blue 0 (t wraps to 2/3,
        // which returns p), so the result is 0xFFFF0000.
        const double q = L < 0.5 ? double(L) * (1 + double(S)) : double(L) + S - double(L) * S;
        const double p = 2.0 * L - q;
        r = HueToChannel(p, q, H + 1.0 / 3);
        g = HueToChannel(p, q, H);
        b = HueToChannel(p, q, H - 1.0 / 3);
    }
    // Alpha is always 0xFF here; callers put the opacity in separately.
    return 0xFF000000u | ChannelByte(r) << 16 | ChannelByte(g) << 8 | ChannelByte(b);
}

void RGBtoHSL(TAlphaColor color, float &H, float &S, float &L)
{
    const double r = ColorByte(color, 16) / 255.0;
    const double g = ColorByte(color, 8) / 255.0;
    const double b = ColorByte(color, 0) / 255.0;
    const double max = std::max({r, g, b});
    const double min = std::min({r, g, b});
    const double l = (max + min) / 2;
    double h = 0;
    double s = 0;
    // Equal channels mean grey: hue and saturation stay 0.
    if (max != min) {
        const double d = max - min;
        s = l < 0.5 ? d / (max + min) : d / (2 - max - min);
        // The hue sector follows the largest channel, with ties going to red, then green. For pure
        // blue, d is 1 and h is 4, so the hue is 4/6, about 0.667. A negative h (red largest, blue
        // above green) is wrapped by adding 1.
        if (r == max)
            h = (g - b) / d;
        else if (g == max)
            h = 2 + (b - r) / d;
        else
            h = 4 + (r - g) / d;
        h /= 6;
        if (h < 0)
            h += 1;
    }
    H = float(h);
    S = float(s);
    L = float(l);
}

// Only the L of RGBtoHSL; the alpha byte is ignored.
float Luminance(TAlphaColor color)
{
    float h = 0;
    float s = 0;
    float l = 0;
    RGBtoHSL(color, h, s, l);
    return l;
}

// --- TBitmapTrackBar -----------------------------------------------------

TBitmapTrackBar::TBitmapTrackBar(QWidget *parent) : QWidget(parent) {}

// Passes the held value back through SetValue so it is re-clamped to the new range, which may
// raise OnChange.
void TBitmapTrackBar::SetMax(float max)
{
    FMax = max;
    SetValue(FValue);
}

void TBitmapTrackBar::SetValue(float value)
{
    // The upper bound is max(FMin, FMax), so a Max below Min collapses the range to Min instead of
    // giving std::clamp a bad range. An unchanged value returns before update and OnChange, so a
    // handler that writes the same value back does not loop.
    value = std::clamp(value, FMin, std::max(FMin, FMax));
    if (value == FValue)
        return;
    FValue = value;
    update();
    RaiseEvent(OnChange, this);
}

QRect TBitmapTrackBar::BackgroundRect() const
{
    // The band across the bar behind the thumb.
    return QRect(0, 4, width(), std::max(0, height() - 8));
}

// The bitmap is reallocated only when the band's size differs. An empty band leaves it null and
// FillBitmap is not called, so subclasses always get a non-empty image.
void TBitmapTrackBar::RebuildBitmap()
{
    const QRect area = BackgroundRect();
    if (FBitmap.size() != area.size())
        FBitmap = QImage();
    if (FBitmap.isNull() && !area.isEmpty())
        FBitmap = QImage(area.size(), QImage::Format_ARGB32);
    if (FBitmap.isNull() || FBitmap.width() == 0 || FBitmap.height() == 0)
        return;
    FillBitmap();
    update();
}

void TBitmapTrackBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect area = BackgroundRect();
    if (!FBitmap.isNull())
        painter.drawImage(area.topLeft(), FBitmap);
    painter.setPen(QColor(0x79, 0x79, 0x79));
    painter.drawRect(area.adjusted(0, 0, -1, -1));
    // The thumb: a bar at the value's position.
    const float range = FMax - FMin;
    // The thumb centre is the value's fraction of the range across width - 1; a range of zero or
    // less puts it at 0. For example, width 101 and value 0.5 of 0..1 give x 50 and a 5-pixel
    // thumb over 48..52, clamped to stay inside the widget.
    const int x = range > 0 ? int(std::lround((FValue - FMin) / range * (width() - 1))) : 0;
    const QRect thumb(std::clamp(x - 2, 0, std::max(0, width() - 5)), 0, 5, height());
    painter.fillRect(thumb, Qt::white);
    painter.setPen(QColor(0x40, 0x40, 0x40));
    painter.drawRect(thumb.adjusted(0, 0, -1, -1));
}

void TBitmapTrackBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (FBitmap.size() != BackgroundRect().size())
        RebuildBitmap();
}

void TBitmapTrackBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        SetValueFromX(event->position().toPoint().x());
}

void TBitmapTrackBar::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() & Qt::LeftButton)
        SetValueFromX(event->position().toPoint().x());
}

void TBitmapTrackBar::SetValueFromX(int x)
{
    // A pixel becomes a 0..1 fraction and then a value in Min..Max; SetValue clamps it and raises
    // OnChange.
    SetValue(FMin + Fraction(x, width()) * (FMax - FMin));
}

// --- THueTrackBar, TAlphaTrackBar ----------------------------------------

THueTrackBar::THueTrackBar(QWidget *parent) : TBitmapTrackBar(parent)
{
    SetMax(1);
}

void THueTrackBar::FillBitmap()
{
    QImage &bitmap = BitmapToFill();
    for (int x = 0; x < bitmap.width(); ++x) {
        // Hue runs as x / width with full saturation and L 0.5, so each column is a pure hue.
        const QRgb pixel = HSLtoRGB(float(x) / float(bitmap.width()), 1, 0.5f);
        for (int y = 0; y < bitmap.height(); ++y)
            bitmap.setPixel(x, y, pixel);
    }
}

TAlphaTrackBar::TAlphaTrackBar(QWidget *parent) : TBitmapTrackBar(parent)
{
    SetMax(1);
}

void TAlphaTrackBar::FillBitmap()
{
    QImage &bitmap = BitmapToFill();
    // The image is cleared first so the painter starts from defined pixels. The ramp goes from
    // transparent black to opaque black over the checkerboard.
    bitmap.fill(Qt::transparent);
    QPainter painter(&bitmap);
    PaintCheckerboard(painter, bitmap.rect());
    QLinearGradient ramp(0, 0, bitmap.width(), 0);
    ramp.setColorAt(0, QColor(0, 0, 0, 0));
    ramp.setColorAt(1, QColor(0, 0, 0, 255));
    painter.fillRect(bitmap.rect(), ramp);
}

// --- TColorQuad ----------------------------------------------------------

TColorQuad::TColorQuad(QWidget *parent) : QWidget(parent) {}

void TColorQuad::SetComponent(float &field, float value)
{
    value = Clamp01(value);
    if (value == field)
        return;
    field = value;
    update();
    RaiseEvent(OnChange, this);
}

void TColorQuad::PickAt(const QPoint &position)
{
    // Saturation runs left to right, and y is inverted so the top row is luminance 1. Both fields
    // change before the single OnChange.
    const float sat = Fraction(position.x(), width());
    const float lum = 1 - Fraction(position.y(), height());
    if (sat == FSat && lum == FLum)
        return;
    FSat = sat;
    FLum = lum;
    update();
    RaiseEvent(OnChange, this);
}

void TColorQuad::paintEvent(QPaintEvent *)
{
    // The square is rebuilt only when the size or hue has changed, at one HSLtoRGB call per pixel.
    // FSquareHue starts at -1, so the first paint always builds it.
    if (FSquare.size() != size() || FSquareHue != FHue) {
        FSquare = QImage(size(), QImage::Format_ARGB32);
        for (int y = 0; y < height(); ++y) {
            for (int x = 0; x < width(); ++x)
                FSquare.setPixel(x, y, HSLtoRGB(FHue, Fraction(x, width()), 1 - Fraction(y, height())));
        }
        FSquareHue = FHue;
    }
    QPainter painter(this);
    painter.drawImage(0, 0, FSquare);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF marker(FSat * (width() - 1), (1 - FLum) * (height() - 1));
    // The marker turns black on light areas and white on dark ones so it stays visible.
    painter.setPen(QPen(FLum > 0.45f ? Qt::black : Qt::white, 1.5));
    painter.drawEllipse(marker, 4, 4);
}

void TColorQuad::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        PickAt(event->position().toPoint());
}

void TColorQuad::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() & Qt::LeftButton)
        PickAt(event->position().toPoint());
}

// --- TColorPicker --------------------------------------------------------

TColorPicker::TColorPicker(QWidget *parent) : QWidget(parent) {}

// Clamped, and an unchanged hue returns early. The picker raises no event itself; the linked
// quad's SetHue raises the quad's OnChange. The QPointer is null when no quad is linked or it has
// been destroyed.
void TColorPicker::SetHue(float value)
{
    value = Clamp01(value);
    if (value == FHue)
        return;
    FHue = value;
    update();
    if (FColorQuad)
        FColorQuad->SetHue(FHue);
}

void TColorPicker::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    for (int y = 0; y < height(); ++y) {
        painter.setPen(ToQColor(HSLtoRGB(Fraction(y, height()), 1, 0.5f)));
        painter.drawLine(0, y, width() - 1, y);
    }
    // The marker uses the same top-0, bottom-1 hue mapping as the strip drawn above.
    const int y = int(std::lround(FHue * (height() - 1)));
    painter.setPen(Qt::black);
    painter.drawRect(0, std::max(0, y - 2), width() - 1, 4);
}

void TColorPicker::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        SetHue(Fraction(event->position().toPoint().y(), height()));
}

void TColorPicker::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() & Qt::LeftButton)
        SetHue(Fraction(event->position().toPoint().y(), height()));
}
