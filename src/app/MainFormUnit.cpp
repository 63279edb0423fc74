#include "MainFormUnit.h"

#include <QAbstractButton>
#include <QAction>
#include <QColor>
#include <QMenu>
#include <QPalette>

namespace {

// A text of the history list, aligned to its top left.
TAppearanceObject HistoryText(const QString &name, QSizeF size, QPointF offset, bool wrap)
{
    return {.Name = name, .Kind = dkText, .Size = size, .PlaceOffset = offset, .WordWrap = wrap};
}

} // namespace

TMainForm::TMainForm(QWidget *parent) : QWidget(parent)
{
    setupUi(this);
    // Fixed size: minimise and close, but no maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);

    SetupImages();
    SetupClearButtons();
    SetupPopupMenu();
    SetupLists();

    // The section buttons lie over the menu bar and leave its label visible around them.
    HorzScrollBox1->viewport()->setAutoFillBackground(false);
    HorzScrollBoxContent->setAutoFillBackground(false);
    PopupBase->hide();
    TabControl1->setCurrentWidget(TabItem1);
}

TMainForm::~TMainForm() = default;

void TMainForm::SetupImages()
{
    ImageListBlack = new TImageList(this);
    ImageListBlack->setObjectName(QStringLiteral("ImageListBlack"));

    struct TButtonImage
    {
        const char *Base;
        int Image;
    };
    static constexpr TButtonImage kPanelImages[] = {
        {"BtnPlay", 1},     {"BtnPause", 2}, {"BtnStop", 3},      {"BtnVolumeDown", 4},
        {"BtnVolumeUp", 5}, {"BtnMute", 10}, {"BtnVideoLoad", 8},
    };
    for (int player = 1; player <= 4; ++player) {
        for (const TButtonImage &entry : kPanelImages) {
            if (auto *button =
                    PanelComponent<QAbstractButton>(QString::fromLatin1(entry.Base), player))
                button->setIcon(ImageListBlack->Image(entry.Image));
        }
        // The gauge is filled through its palette, which the player recolours.
        if (auto *gauge = PanelComponent<QWidget>(QStringLiteral("GaugeState"), player)) {
            QPalette palette = gauge->palette();
            palette.setColor(QPalette::Window, QColor(QStringLiteral("springgreen")));
            gauge->setPalette(palette);
            gauge->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
    }
    SpeedButton3->setIcon(ImageListBlack->Image(8));
    SpeedButton4->setIcon(ImageListBlack->Image(8));
    SpeedButton2->setIcon(ImageListBlack->Image(9));
}

void TMainForm::SetupClearButtons()
{
    TClearEditButton **idButtons[] = {&BtnClearID_1, &BtnClearID_2, &BtnClearID_3, &BtnClearID_4};
    for (int player = 1; player <= 4; ++player) {
        auto *button =
            new TClearEditButton(PanelComponent<QLineEdit>(QStringLiteral("VideoID"), player));
        button->setObjectName(QStringLiteral("BtnClearID_") + QString::number(player));
        *idButtons[player - 1] = button;
    }
    ClearEditButton1 = new TClearEditButton(Edit1);
    ClearEditButton1->setObjectName(QStringLiteral("ClearEditButton1"));
    ClearEditButton2 = new TClearEditButton(Edit2);
    ClearEditButton2->setObjectName(QStringLiteral("ClearEditButton2"));
}

void TMainForm::SetupPopupMenu()
{
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    QAction **items[] = {&MenuItem1, &MenuItem2, &MenuItem3, &MenuItem4};
    for (int player = 1; player <= 4; ++player) {
        QAction *item =
            PopupMenu1->addAction(QStringLiteral("Play with Player ") + QString::number(player));
        item->setObjectName(QStringLiteral("MenuItem") + QString::number(player));
        item->setData(player);
        *items[player - 1] = item;
    }
}

void TMainForm::SetupLists()
{
    TItemAppearance history = {
        HistoryText(QStringLiteral("Text1"), QSizeF(110, 22), QPointF(86, 0), false),
        HistoryText(QStringLiteral("Text5"), QSizeF(110, 22), QPointF(86, 22), false),
        HistoryText(QStringLiteral("Text2"), QSizeF(329, 44), QPointF(206, 0), true),
        {.Name = QStringLiteral("Image4"),
         .Kind = dkImage,
         .Size = QSizeF(78, 44),
         .VertAlign = TAppearanceAlign::Center},
        {.Name = QStringLiteral("Accessory3"),
         .Kind = dkAccessory,
         .Size = QSizeF(64, 44),
         .PlaceOffset = QPointF(16, 0),
         .Align = TAppearanceAlign::Trailing,
         .VertAlign = TAppearanceAlign::Center},
    };
    history[1].FontScale = 0.85; // a date and time in the locale's long form fits the width
    ListView1->SetItemAppearance(std::move(history));
    ListView1->SetItemHeight(50);

    ListView2->SetItemAppearance(TListView::BuiltInAppearance(QSizeF(79, 44)));
    ListView2->SetItemHeight(50);
}
