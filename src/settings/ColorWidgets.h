#pragma once

// The colour widgets of the colour dialog: HSL conversion, a track bar whose background is a
// bitmap it fills itself, the hue and alpha track bars, the saturation/luminance square and
// the hue strip. Values are fractions 0..1 unless a bar's Max says otherwise.

#include "PageWidgets.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

// The standard HSL model; channels are taken to the nearest integer (halves to even).
TAlphaColor HSLtoRGB(float H, float S, float L);
void RGBtoHSL(TAlphaColor color, float &H, float &S, float &L);
float Luminance(TAlphaColor color);
// The channel of a colour with the given shift (16 red, 8 green, 0 blue, 24 alpha).
inline int ColorByte(TAlphaColor color, int shift)
{
    return int((color >> shift) & 0xFFu);
}
inline TAlphaColor WithColorByte(TAlphaColor color, int shift, int value)
{
    return (color & ~(0xFFu << shift)) | (TAlphaColor(value & 0xFF) << shift);
}

// A horizontal track bar (Min..Max, a float Value) whose background area is painted with a
// bitmap that FillBitmap fills. OnChange is raised whenever Value changes, by code or by drag.
class TBitmapTrackBar : public QWidget
{
    Q_OBJECT
public:
    explicit TBitmapTrackBar(QWidget *parent = nullptr);

    float Min() const { return FMin; }
    float Max() const { return FMax; }
    void SetMax(float max);
    float Value() const { return FValue; }
    void SetValue(float value);

    // The area painted with the bitmap, and the bitmap itself.
    QRect BackgroundRect() const;
    const QImage &Bitmap() const { return FBitmap; }
    // Makes the bitmap the size of the background area and fills it.
    void RebuildBitmap();

    TNotifyEvent OnChange;

protected:
    virtual void FillBitmap() = 0;
    QImage &BitmapToFill() { return FBitmap; }

    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void SetValueFromX(int x);

    float FMin = 0;
    float FMax = 1;
    float FValue = 0;
    QImage FBitmap;
};

// Hue 0..1 over the spectrum.
class THueTrackBar : public TBitmapTrackBar
{
    Q_OBJECT
public:
    explicit THueTrackBar(QWidget *parent = nullptr);

protected:
    void FillBitmap() override;
};

// Opacity 0..1 over a checkerboard.
class TAlphaTrackBar : public TBitmapTrackBar
{
    Q_OBJECT
public:
    explicit TAlphaTrackBar(QWidget *parent = nullptr);

protected:
    void FillBitmap() override;
};

// The saturation (left to right) and luminance (bottom to top) square of one hue, with an
// alpha. Each component is clamped to 0..1; writing the value held changes nothing, any
// other write raises OnChange.
class TColorQuad : public QWidget
{
    Q_OBJECT
public:
    explicit TColorQuad(QWidget *parent = nullptr);

    float Hue() const { return FHue; }
    float Sat() const { return FSat; }
    float Lum() const { return FLum; }
    float Alpha() const { return FAlpha; }
    void SetHue(float value) { SetComponent(FHue, value); }
    void SetSat(float value) { SetComponent(FSat, value); }
    void SetLum(float value) { SetComponent(FLum, value); }
    void SetAlpha(float value) { SetComponent(FAlpha, value); }

    TNotifyEvent OnChange;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void SetComponent(float &field, float value);
    void PickAt(const QPoint &position);

    float FHue = 0;
    float FSat = 0;
    float FLum = 0;
    float FAlpha = 1;
    QImage FSquare; // cached for FSquareHue
    float FSquareHue = -1;
};

// A vertical hue strip; while linked to a quad it writes every new hue into it.
class TColorPicker : public QWidget
{
    Q_OBJECT
public:
    explicit TColorPicker(QWidget *parent = nullptr);

    float Hue() const { return FHue; }
    void SetHue(float value);
    TColorQuad *ColorQuad() const { return FColorQuad; }
    void SetColorQuad(TColorQuad *quad) { FColorQuad = quad; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    float FHue = 0;
    QPointer<TColorQuad> FColorQuad;
};
