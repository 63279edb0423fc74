/*
 * Runs the colour dialog that the colour controls share: a panel moved into the main window's
 * popup overlay. It holds a colour quad, a hue strip, HSL and RGB track bars, channel edits in
 * decimal or hex, and a colour code. The quad holds the colour, and GetColor reads it back. Every
 * input ends in SetColor, which records the colour and refreshes all controls through ShowColor
 * with their change handlers taken away. SetOrgColor loads a colour before ShowFormBase opens the
 * panel. Apply hands the colour to ColorEvent and hides the overlay; Cancel only hides it.
 */
#include "ColorDialogFormUnit.h"

#include "AppHooks.h"
#include "Guard.h"
#include "ui_ColorDialogForm.h"

#include <QGridLayout>
#include <QLocale>
#include <QRegularExpressionValidator>
#include <QScopeGuard>

#include <cmath>
#include <initializer_list>
#include <utility>
#include <vector>

TColorDialogForm *ColorDialogForm = nullptr;

namespace {

const QString kDecimalChars = QStringLiteral("0123456789");
const QString kHexChars = QStringLiteral("0123456789abcdefABCDEF");

// Takes handlers away for its lifetime and puts them back afterwards, also when the work in
// between fails, so that controls refreshed by code raise nothing.
class TSuspendedHandlers
{
public:
    TSuspendedHandlers(std::initializer_list<TNotifyEvent *> handlers)
    {
        for (TNotifyEvent *handler : handlers) {
            // Each handler is moved out and its slot emptied. The destructor moves them back in
            // list order.
            FSaved.emplace_back(handler, std::move(*handler));
            *handler = nullptr;
        }
    }
    ~TSuspendedHandlers()
    {
        for (auto &[handler, saved] : FSaved)
            *handler = std::move(saved);
    }
    // A copy would put the same handlers back twice.
    TSuspendedHandlers(const TSuspendedHandlers &) = delete;
    TSuspendedHandlers &operator=(const TSuspendedHandlers &) = delete;

private:
    std::vector<std::pair<TNotifyEvent *, TNotifyEvent>> FSaved;
};

void SetAcceptedChars(QLineEdit *edit, const QString &chars)
{
    // The old validator is the edit's child. Deleting it keeps radix switches from piling
    // validators up on the edit.
    delete edit->validator();
    // Example: the decimal set gives "[0123456789]*". The star lets any length through, empty
    // included; ColorBoxChange checks the 0..255 range.
    const QString pattern = QLatin1Char('[') + QRegularExpression::escape(chars) + QStringLiteral("]*");
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), edit));
}

QString FractionText(float value)
{
    // Two decimals in the system locale: 0.5 gives "0.50" where the locale uses a point.
    return QLocale::system().toString(double(value), 'f', 2);
}

QIcon HookImage(int index)
{
    return AppHooks.Image ? AppHooks.Image(index) : QIcon();
}

// Byte shifts selected by a channel edit's Tag: red, green, blue, alpha.
constexpr int kShiftOfTag[] = {16, 8, 0, 24};

constexpr TAlphaColor kBlack = 0xFF000000;
constexpr TAlphaColor kWhite = 0xFFFFFFFF;

TAlphaColor TextColorOver(float luminance)
{
    // Example: luminance 0.5 takes black text, while 0.45 or darker takes white.
    return luminance > 0.45f ? kBlack : kWhite;
}

} // namespace

TColorDialogForm::TColorDialogForm(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::ColorDialogForm>())
{
    ui->setupUi(this);
    // Kept so the destructor can free the panel after it has been moved into the overlay.
    FFormBase = ui->FormBase;

    // The look as laid out.
    ui->Rectangle1->SetFill(0xFFF0F0F0);
    ui->Rectangle1->SetStroke(0xFFC0C0C0);
    ui->Rectangle2->SetFill(0xFFC0C0C0);
    ui->Rectangle3->SetFill(0xFFD3D3D3);
    ui->Rectangle4->SetFill(0xFF404040);
    ui->Rectangle4->SetStroke(0xFFC0C0C0);
    ui->Rectangle5->SetStroke(0xFFC0C0C0);
    SetFontColor(ui->Label11, kWhite);
    SetFontColor(ui->Label12, kBlack);
    for (QLabel *label : {ui->Label1, ui->Label10}) {
        SetFontSize(label, 11.5);
        SetFontColor(label, kWhite);
    }
    SetFontSize(ui->Label9, 11.5);
    SetFontSize(ui->ColorCodeBox, 11);
    SetFontSize(ui->Label11, 10);
    SetFontSize(ui->Label12, 10);
    for (QWidget *widget : std::initializer_list<QWidget *>{
             ui->Label2, ui->Label8, ui->Label7, ui->Label5, ui->Label3, ui->Label4, ui->Label6,
             ui->RedBox, ui->GreenBox, ui->BlueBox, ui->AlphaBox, ui->HueBox, ui->SatBox,
             ui->LumBox, ui->BtnRGB, ui->BtnHSL})
        SetFontSize(widget, 12.5);
    for (QLabel *label : ui->FormBase->findChildren<QLabel *>())
        label->setAttribute(Qt::WA_TransparentForMouseEvents); // labels take no clicks
    // The channel edits start in decimal. The HSL boxes take digits and a point.
    for (TEdit *edit : ChannelBoxes())
        SetAcceptedChars(edit, kDecimalChars);
    for (TEdit *edit : {ui->HueBox, ui->SatBox, ui->LumBox})
        SetAcceptedChars(edit, QStringLiteral("0123456789."));
    ui->BtnApply->setIcon(HookImage(15));
    ui->BtnCancel->setIcon(HookImage(18));
    for (QToolButton *button : {ui->BtnApply, ui->BtnCancel})
        button->setIconSize(QSize(18, 18));
    // Hue and alpha run 0..1, like the quad's components.
    ui->HueTrack->SetMax(1);
    ui->AlphaTrack->SetMax(1);
    ui->ColorPicker1->SetColorQuad(ui->ColorQuad);
    // A click on the panel must not reach the overlay, whose click closes the dialog.
    ui->FormBase->setAttribute(Qt::WA_NoMousePropagation);
    ui->FormBase->setAutoFillBackground(false);

    // Handlers wired in the form.
    ui->ColorQuad->OnChange = [this](void *) { ColorQuadChange(); };
    ui->HueTrack->OnChange = [this](void *) { HueTrackChange(); };
    ui->AlphaTrack->OnChange = [this](void *) { AlphaTrackChange(); };
    for (TEdit *edit : ChannelBoxes())
        edit->OnChange = [this](void *sender) { ColorBoxChange(sender); };
    connect(ui->ColorBox1, &TRectangle::clicked, this, &TColorDialogForm::ResetClick);
    connect(ui->Rectangle4, &TRectangle::clicked, this, [this] { SetIsHex(false); });
    connect(ui->Rectangle5, &TRectangle::clicked, this, [this] { SetIsHex(true); });
    connect(ui->BtnRGB, &QToolButton::clicked, this, &TColorDialogForm::BtnRGBClick);
    connect(ui->BtnHSL, &QToolButton::clicked, this, &TColorDialogForm::BtnHSLClick);
    connect(ui->BtnApply, &QToolButton::clicked, this, &TColorDialogForm::BtnApplyClick);
    connect(ui->BtnCancel, &QToolButton::clicked, this, &TColorDialogForm::BtnCancelClick);

    FormCreate();
}

TColorDialogForm::~TColorDialogForm()
{
    FormDestroy();
    // The panel lives in the main window's overlay; it goes with the form when it is left.
    delete FFormBase.data();
    // The global is cleared only if it still names this form.
    if (ColorDialogForm == this)
        ColorDialogForm = nullptr;
}

void TColorDialogForm::FormCreate()
{
    FDirty = false;
    FIsHex = false;
    ColorEvent = nullptr;
    ui->FormBase->setFixedSize(241, 292);
    // Without an overlay hook the panel stays in the form.
    if (QWidget *popup = AppHooks.PopupBase) {
        // An overlay with no layout gets a margin-free grid, so the panel can sit centred in its
        // one cell. Any other layout takes the panel as a plain item.
        if (popup->layout() == nullptr) {
            auto *grid = new QGridLayout(popup);
            grid->setContentsMargins(0, 0, 0, 0);
        }
        ui->FormBase->setParent(popup);
        if (auto *grid = qobject_cast<QGridLayout *>(popup->layout()))
            grid->addWidget(ui->FormBase, 0, 0, Qt::AlignCenter);
        else
            popup->layout()->addWidget(ui->FormBase);
    }
    Guarded(QStringLiteral("TColorDialogForm.FormCreate"), [this] {
        const auto make = [this](TBitmapType type, QWidget *host, void (TColorDialogForm::*handler)()) {
            auto *track = new TColorTrackBar(host, type);
            // Each bar is 19 pixels high and centred in its host: a host 31 high puts it at y = 6.
            track->setGeometry(0, (host->height() - 19) / 2, host->width(), 19);
            // The handler is a pointer to member, so the one lambda calls each bar's own change
            // method.
            track->OnChange = [this, handler](void *) { (this->*handler)(); };
            track->show();
            return track;
        };
        RedTrack = make(btRed, ui->LayoutForRedTrackbar, &TColorDialogForm::RedTrackChange);
        GreenTrack = make(btGreen, ui->LayoutForGreenTrackbar, &TColorDialogForm::GreenTrackChange);
        BlueTrack = make(btBlue, ui->LayoutForBlueTrackbar, &TColorDialogForm::BlueTrackChange);
        LumTrack = make(btLuminance, ui->LayoutForLumTrackBar, &TColorDialogForm::LumTrackChange);
        SatTrack = make(btSaturation, ui->LayoutForSatTrackBar, &TColorDialogForm::SatTrackChange);
        // The controls show the colour the form holds from the start, not the texts it was laid
        // out with: a first opening on that colour then shows what Apply hands over.
        TheFirst = true;
        // The guard clears the flag even if ShowColor fails.
        const auto first = qScopeGuard([this] { TheFirst = false; });
        ShowColor(FColor);
        // Hidden until ShowFormBase.
        ui->FormBase->hide();
    });
}

void TColorDialogForm::FormDestroy()
{
    for (QPointer<TColorTrackBar> *track : {&RedTrack, &GreenTrack, &BlueTrack, &LumTrack, &SatTrack}) {
        // A bar that has already been freed with its host leaves a null pointer, and deleting null
        // does nothing.
        delete track->data();
        *track = nullptr;
    }
}

// --- opening ---------------------------------------------------------------

void TColorDialogForm::SetOrgColor(TAlphaColor AColor)
{
    // TheFirst makes UpdateControls redraw both gradients and fill their boxes, whatever they
    // showed before.
    TheFirst = true;
    FOrgColor = AColor;
    ui->ColorBox1->SetColor(AColor);
    // The caption over the original colour is black or white by that colour's luminance.
    SetFontColor(ui->Label1, TextColorOver(Luminance(AColor)));
    // When the colour equals the one the form already holds, SetColor does nothing and the
    // controls stay as they are.
    SetColor(AColor);
    // SetColor marks the form dirty, so a fresh opening is set back to clean.
    SetDirty(false);
    TheFirst = false;
}

void TColorDialogForm::ShowFormBase()
{
    ui->FormBase->setFixedSize(241, 294);
    ui->Rectangle1->setGeometry(ui->FormBase->rect());
    // Example: a dialog base 221 wide gets x = (241 - 221) / 2 = 10.
    ui->DialogBase->move((241 - ui->DialogBase->width()) / 2, (294 - ui->DialogBase->height()) / 2);
    ui->Rectangle1->SetFill(0xFFF0F0F0);
    // Each opening starts on the RGB tab.
    ui->TabControl1->setCurrentWidget(ui->TabItem1);
    ui->BtnRGB->setChecked(true);
    ui->BtnHSL->setChecked(false);
    ui->FormBase->show();
}

// --- the colour ------------------------------------------------------------

TAlphaColor TColorDialogForm::GetColor() const
{
    const TColorQuad *quad = ui->ColorQuad;
    const float alpha = quad->Alpha();
    // Example: alpha 0.5 gives 127, since 127.5 is truncated. An alpha of 1 or more gives 255.
    const TAlphaColor alphaByte = alpha < 1 ? TAlphaColor(255.0f * alpha) : 255u;
    // Hue, saturation and luminance give the three colour bytes, and the alpha byte takes the top
    // one.
    return (HSLtoRGB(quad->Hue(), quad->Sat(), quad->Lum()) & 0x00FFFFFFu) | alphaByte << 24;
}

void TColorDialogForm::SetColor(TAlphaColor AColor)
{
    // An unchanged colour neither refreshes the controls nor marks the form dirty.
    if (AColor == FColor)
        return;
    // Written before the guarded refresh, so the form holds the colour even if the refresh fails.
    FColor = AColor;
    Guarded(QStringLiteral("TColorDialogForm.SetColor"), [this, AColor] {
        ShowColor(AColor);
        SetDirty(true);
    });
}

// Pushes a colour into every control with their handlers and the hue strip's link taken away,
// and puts them back also when this fails: no control raises a change while it is refreshed.
void TColorDialogForm::ShowColor(TAlphaColor AColor)
{
    // The picker's link is kept here so it can be put back afterwards.
    TColorQuad *link = ui->ColorPicker1->ColorQuad();
    TSuspendedHandlers suspended{
        &ui->ColorQuad->OnChange, &ui->HueTrack->OnChange,   &SatTrack->OnChange,
        &LumTrack->OnChange,      &ui->AlphaTrack->OnChange, &RedTrack->OnChange,
        &GreenTrack->OnChange,    &BlueTrack->OnChange,      &ui->RedBox->OnChange,
        &ui->GreenBox->OnChange,  &ui->BlueBox->OnChange,    &ui->AlphaBox->OnChange};
    ui->ColorPicker1->SetColorQuad(nullptr);
    // Declared after the suspension, so it runs first on the way out: the link comes back while
    // the handlers are still taken away.
    const auto relink = qScopeGuard([this, link] { ui->ColorPicker1->SetColorQuad(link); });
    UpdateControls(AColor);
}

void TColorDialogForm::UpdateControls(TAlphaColor K)
{
    float H = 0;
    float S = 0;
    float L = 0;
    // K's three colour bytes give H, S and L. Its top byte is the alpha.
    RGBtoHSL(K, H, S, L);
    const int A = ColorByte(K, 24);
    ui->ColorQuad->SetHue(H);
    ui->ColorQuad->SetSat(S);
    ui->ColorQuad->SetLum(L);
    ui->ColorQuad->SetAlpha(float(A) / 255.0f);
    ui->ColorPicker1->SetHue(H);
    ui->HueTrack->SetValue(H);
    ui->HueBox->SetText(FractionText(H));
    // The two gradients are redrawn only when their own row changes.
    if (TheFirst || LumTrack->Value() != L) {
        LumTrack->UpdateLum(H, S);
        LumTrack->SetValue(L);
        ui->LumBox->SetText(FractionText(L));
    }
    if (TheFirst || SatTrack->Value() != S) {
        SatTrack->UpdateSat(H, L);
        SatTrack->SetValue(S);
        ui->SatBox->SetText(FractionText(S));
    }
    ui->AlphaTrack->SetValue(float(A) / 255.0f);
    ui->AlphaBox->SetText(ByteText(A));
    RedTrack->SetValue(float(ColorByte(K, 16)));
    ui->RedBox->SetText(ByteText(ColorByte(K, 16)));
    GreenTrack->SetValue(float(ColorByte(K, 8)));
    ui->GreenBox->SetText(ByteText(ColorByte(K, 8)));
    BlueTrack->SetValue(float(ColorByte(K, 0)));
    ui->BlueBox->SetText(ByteText(ColorByte(K, 0)));
    // The swatch and the code show what GetColor reads back from the quad, not K itself.
    ui->ColorBox->SetColor(GetColor());
    SetFontColor(ui->Label10, TextColorOver(L));
    // The code has no "#", as in "FF3366CC".
    ui->ColorCodeBox->setText(QStringLiteral("%1").arg(GetColor(), 8, 16, QLatin1Char('0')).toUpper());
}

void TColorDialogForm::SetDirty(bool AValue)
{
    // The icons change only when the flag does.
    if (AValue == FDirty)
        return;
    FDirty = AValue;
    ui->BtnApply->setIcon(HookImage(FDirty ? 14 : 15));
    ui->BtnCancel->setIcon(HookImage(FDirty ? 17 : 18));
}

// --- radix and channel edits -------------------------------------------------

QString TColorDialogForm::ByteText(int value) const
{
    if (FIsHex)
        return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
    return QString::number(value);
}

QList<TEdit *> TColorDialogForm::ChannelBoxes() const
{
    return {ui->RedBox, ui->GreenBox, ui->BlueBox, ui->AlphaBox};
}

int TColorDialogForm::ChannelOf(const TEdit *edit) const
{
    // Tag is a dynamic property on the edit. A missing one reads as 0, the red channel.
    const int tag = edit->property("Tag").toInt();
    // Tags outside 0..3 throw rather than read past the table.
    if (tag < 0 || tag > 3)
        throw std::out_of_range("channel edit without a channel tag");
    return kShiftOfTag[tag];
}

void TColorDialogForm::SetIsHex(bool AValue)
{
    if (AValue == FIsHex)
        return;
    FIsHex = AValue;
    Guarded(QStringLiteral("TColorDialogForm.SetIsHex"), [this] {
        // The two radix rectangles swap the dark fill and their labels swap text colours, so the
        // chosen radix is the dark one.
        ui->Rectangle5->SetFill(FIsHex ? std::optional<TAlphaColor>(0xFF404040) : std::nullopt);
        SetFontColor(ui->Label12, FIsHex ? kWhite : kBlack);
        ui->Rectangle4->SetFill(FIsHex ? std::nullopt : std::optional<TAlphaColor>(0xFF404040));
        SetFontColor(ui->Label11, FIsHex ? kBlack : kWhite);
        const TAlphaColor color = GetColor();
        // Each edit is rewritten from the current colour in the new radix, with its handler off so
        // the rewrite is not read back as input. For example, 200 becomes "C8".
        for (TEdit *edit : ChannelBoxes()) {
            TSuspendedHandlers suspended{&edit->OnChange};
            SetAcceptedChars(edit, FIsHex ? kHexChars : kDecimalChars);
            edit->SetText(ByteText(ColorByte(color, ChannelOf(edit))));
        }
    });
}

void TColorDialogForm::NormalizeColorBox(TEdit *edit)
{
    Guarded(QStringLiteral("TColorDialogForm.NormalizeColorBox"), [this, edit] {
        TSuspendedHandlers suspended{&edit->OnChange};
        edit->SetText(ByteText(ColorByte(GetColor(), ChannelOf(edit))));
    });
}

void TColorDialogForm::ColorBoxChange(void *sender)
{
    Guarded(QStringLiteral("TColorDialogForm.ColorBoxChange"), [this, sender] {
        TEdit *edit = nullptr;
        for (TEdit *box : ChannelBoxes()) {
            // Only the four channel edits count; any other sender is ignored.
            if (box == sender)
                edit = box;
        }
        if (edit == nullptr)
            return;
        bool ok = false;
        // Empty text does not parse, so it is reset below.
        const int value = edit->text().toInt(&ok, FIsHex ? 16 : 10);
        // Unreadable or out-of-range input is replaced by the channel's current value: decimal
        // "300" or hex "1FF" gives the box back its old number.
        if (!ok || value < 0 || value > 255) {
            NormalizeColorBox(edit);
            return;
        }
        // Only the edited channel's byte changes. SetColor then refreshes every control.
        SetColor(WithColorByte(GetColor(), ChannelOf(edit), value));
    });
}

// --- inputs ----------------------------------------------------------------

void TColorDialogForm::ColorQuadChange()
{
    // Every HSL input lands in the quad. Reading it back into SetColor keeps the other controls in
    // step.
    Guarded(QStringLiteral("TColorDialogForm.ColorQuadChange"), [this] { SetColor(GetColor()); });
}

void TColorDialogForm::HueTrackChange()
{
    ui->ColorPicker1->SetHue(ui->HueTrack->Value());
}

void TColorDialogForm::AlphaTrackChange()
{
    ui->ColorQuad->SetAlpha(ui->AlphaTrack->Value());
}

void TColorDialogForm::LumTrackChange()
{
    ui->ColorQuad->SetLum(LumTrack->Value());
}

void TColorDialogForm::SatTrackChange()
{
    ui->ColorQuad->SetSat(SatTrack->Value());
}

void TColorDialogForm::ChannelTrackChange(TColorTrackBar *track, int shift)
{
    // Example: 127.5 gives 128 and 126.5 gives 126.
    SetColor(WithColorByte(GetColor(), shift, int(std::nearbyint(track->Value())))); // halves to even
}

void TColorDialogForm::RedTrackChange()
{
    ChannelTrackChange(RedTrack, 16);
}

void TColorDialogForm::GreenTrackChange()
{
    ChannelTrackChange(GreenTrack, 8);
}

void TColorDialogForm::BlueTrackChange()
{
    ChannelTrackChange(BlueTrack, 0);
}

void TColorDialogForm::ResetClick()
{
    // Back to the colour given at opening, and the form is clean again.
    SetColor(FOrgColor);
    SetDirty(false);
}

void TColorDialogForm::BtnRGBClick()
{
    ui->BtnHSL->setChecked(false);
    ui->TabControl1->setCurrentWidget(ui->TabItem1);
}

void TColorDialogForm::BtnHSLClick()
{
    ui->BtnRGB->setChecked(false);
    ui->TabControl1->setCurrentWidget(ui->TabItem2);
}

void TColorDialogForm::BtnApplyClick()
{
    // Apply takes no focus: a value typed into a channel and not yet committed counts too.
    for (TEdit *edit : ChannelBoxes())
        edit->Commit();
    // A dialog opened without a handler still closes on Apply.
    if (ColorEvent)
        ColorEvent(GetColor());
    if (AppHooks.HidePopup)
        AppHooks.HidePopup();
}

void TColorDialogForm::BtnCancelClick()
{
    // Cancel hands nothing over. The colour shown stays in the form until the next SetOrgColor.
    if (AppHooks.HidePopup)
        AppHooks.HidePopup();
}
