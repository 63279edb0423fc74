#include "SettingsHarness.h"

#include "AppHooks.h"
#include "ColorDialogFormUnit.h"
#include "Globals.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

void TPopupBase::mousePressEvent(QMouseEvent *)
{
    if (OnClick)
        OnClick();
}

TSettingsHarness::TSettingsHarness()
{
    // Nineteen 18-pixel squares with hues 0, 18, … 324, so each valid index gives a distinct
    // colour.
    for (int i = 0; i < 19; ++i) {
        QPixmap pixmap(18, 18);
        pixmap.fill(QColor::fromHsv(i * 18, 200, 200));
        FIcons.emplace_back(pixmap);
    }
    setFixedSize(630, 374);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *menuBar = new QWidget;
    menuBar->setFixedHeight(32);
    auto *menuGrid = new QGridLayout(menuBar);
    menuGrid->setContentsMargins(0, 0, 0, 0);
    menuGrid->addWidget(new QLabel(QStringLiteral("Click a menu button")), 0, 0, Qt::AlignRight | Qt::AlignVCenter);
    HorzScrollBox1 = new QScrollArea;
    HorzScrollBox1->setObjectName(QStringLiteral("HorzScrollBox1"));
    HorzScrollBox1->setFrameShape(QFrame::NoFrame);
    HorzScrollBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    HorzScrollBox1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    HorzScrollBox1->setWidgetResizable(true);
    // Added after the hint label in the same cell (0,0), so the menu scroll box lies over it.
    menuGrid->addWidget(HorzScrollBox1, 0, 0);
    column->addWidget(menuBar);

    auto *pageArea = new QWidget;
    auto *pageGrid = new QGridLayout(pageArea);
    pageGrid->setContentsMargins(0, 0, 0, 0);
    VertScrollBox1 = new QScrollArea;
    VertScrollBox1->setObjectName(QStringLiteral("VertScrollBox1"));
    VertScrollBox1->setWidgetResizable(true);
    VertScrollBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pageGrid->addWidget(VertScrollBox1, 0, 0);
    PopupBase = new TPopupBase;
    PopupBase->setObjectName(QStringLiteral("PopupBase"));
    PopupBase->OnClick = [this] { HidePopup(); };
    // Same cell as VertScrollBox1, so the overlay, once shown and raised, covers exactly the rows
    // area.
    pageGrid->addWidget(PopupBase, 0, 0);
    PopupBase->hide();
    column->addWidget(pageArea, 1);

    auto *buttonBar = new QWidget;
    buttonBar->setFixedHeight(40);
    auto *buttons = new QHBoxLayout(buttonBar);
    buttons->setContentsMargins(8, 9, 8, 9);
    Button1 = new QPushButton(QStringLiteral("Apply"));
    Button2 = new QPushButton(QStringLiteral("Cancel"));
    Button3 = new QPushButton(QStringLiteral("Default"));
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    buttons->addStretch(1);
    buttons->addWidget(Button3);
    column->addWidget(buttonBar);

    // Every hook lambda captures this, which is why the destructor clears AppHooks.
    AppHooks.DebugLine = [this](const QString &line) { DebugLines << line; };
    AppHooks.PopupBase = PopupBase;
    AppHooks.ShowPopup = [this] { ShowPopup(); };
    AppHooks.HidePopup = [this] { HidePopup(); };
    AppHooks.Image = [this](int index) { return Icon(index); };
    AppHooks.IsSettingsTabSelected = [this] { return SettingsTabSelected; };

    show();
    QApplication::setActiveWindow(this);
    // Click and focus tests need an active window; this waits up to WaitFor's default 2 s for one.
    WaitFor([this] { return isActiveWindow(); });
}

TSettingsHarness::~TSettingsHarness()
{
    AppHooks = TAppHooks();
}

QIcon TSettingsHarness::Icon(int index) const
{
    return index >= 0 && index < int(FIcons.size()) ? FIcons[size_t(index)] : QIcon();
}

void TSettingsHarness::ShowPopup()
{
    if (IsClosing)
        return;
    PopupBase->show();
    PopupBase->raise();
}

void TSettingsHarness::HidePopup()
{
    if (IsClosing)
        return;
    PopupBase->hide();
    // Also hides the colour dialog's form when the global dialog and its form exist, so a click on
    // the overlay dismisses both.
    if (ColorDialogForm != nullptr && ColorDialogForm->FormBase() != nullptr)
        ColorDialogForm->FormBase()->hide();
}

bool WaitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(5);
    }
    return true;
}
