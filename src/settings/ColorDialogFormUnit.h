#pragma once

// The colour dialog: edits one ARGB colour for a colour option. It is made once at start-up
// and never shown as a window of its own: its panel FormBase moves into the main window's
// overlay (AppHooks.PopupBase) and is shown there by its opener.

#include "ColorComboEx.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace Ui {
class ColorDialogForm;
}

using TColorEvent = std::function<void(TAlphaColor AColor)>;

class TColorDialogForm : public QWidget
{
    Q_OBJECT
public:
    // Moves the panel into AppHooks.PopupBase, which must be filled before.
    explicit TColorDialogForm(QWidget *parent = nullptr);
    ~TColorDialogForm() override;

    // Starts the dialog on a colour: both swatches show it and the dialog is clean.
    void SetOrgColor(TAlphaColor AColor);
    // Shows the panel inside the overlay.
    void ShowFormBase();

    TAlphaColor Color() const { return GetColor(); }
    void SetColor(TAlphaColor AColor);

    // The panel shown in the overlay; the overlay's hide operation hides it.
    QWidget *FormBase() const { return FFormBase; }
    bool Dirty() const { return FDirty; }
    bool IsHex() const { return FIsHex; }

    // Called with the colour on Apply; set by the opener.
    TColorEvent ColorEvent;

    QPointer<TColorTrackBar> RedTrack;
    QPointer<TColorTrackBar> GreenTrack;
    QPointer<TColorTrackBar> BlueTrack;
    QPointer<TColorTrackBar> LumTrack;
    QPointer<TColorTrackBar> SatTrack;

private:
    void FormCreate();
    void FormDestroy();
    TAlphaColor GetColor() const;
    void ShowColor(TAlphaColor AColor);
    void UpdateControls(TAlphaColor K);
    void SetDirty(bool AValue);
    void SetIsHex(bool AValue);
    void NormalizeColorBox(TEdit *edit);
    QString ByteText(int value) const;
    int ChannelOf(const TEdit *edit) const;
    QList<TEdit *> ChannelBoxes() const;

    void ColorQuadChange();
    void HueTrackChange();
    void AlphaTrackChange();
    void RedTrackChange();
    void GreenTrackChange();
    void BlueTrackChange();
    void LumTrackChange();
    void SatTrackChange();
    void ChannelTrackChange(TColorTrackBar *track, int shift);
    void ColorBoxChange(void *sender);
    void ResetClick();
    void BtnRGBClick();
    void BtnHSLClick();
    void BtnApplyClick();
    void BtnCancelClick();

    std::unique_ptr<Ui::ColorDialogForm> ui;
    // The panel lives in the main window once moved; it may be gone before this form.
    QPointer<QWidget> FFormBase;
    TAlphaColor FColor = 0;
    TAlphaColor FOrgColor = 0;
    bool FDirty = false;
    bool FIsHex = false;
    bool TheFirst = false;
};

// The process-wide colour dialog; null until the program makes it, and again once it is gone.
extern TColorDialogForm *ColorDialogForm;
