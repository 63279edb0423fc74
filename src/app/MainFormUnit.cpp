#include "MainFormUnit.h"

#include "AppHooks.h"
#include "ColorDialogFormUnit.h"
#include "CommonUnit.h"
#include "Dialogs.h"
#include "Globals.h"
#include "HistoryUnit.h"
#include "MessageBus.h"
#include "OptionsUnit.h"
#include "PageWidgets.h"
#include "SimpleGateUnit.h"
#include "YoutubeCtrlUnit.h"
#include "YoutubeVideoFormUnit.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QCloseEvent>
#include <QColor>
#include <QComboBox>
#include <QFontDatabase>
#include <QMenu>
#include <QPalette>
#include <QScrollBar>
#include <QTimer>
#include <QWindow>

#include <utility>

namespace {

// "Cancel_Gray_18" of the image list, the picture of the clear buttons.
constexpr int kClearImage = 18;

// Asked under the reason when the options or the history cannot be saved at close.
const QString CloseAnywayQuestion = QStringLiteral("Close anyway without saving?");

} // namespace

TMainForm::TMainForm(QWidget *parent) : QWidget(parent, FixedWindowFlags)
{
    setupUi(this);

    SetupHeaderLabels();
    SetupImages();
    SetupClearButtons();
    SetupPopupMenu();
    SetupLists();

    // The section buttons lie over the menu bar and leave its label visible around them.
    HorzScrollBox1->viewport()->setAutoFillBackground(false);
    HorzScrollBoxContent->setAutoFillBackground(false);
    PopupBase->hide();
    TabControl1->setCurrentWidget(TabItem1);

    FActivationFallback = new QTimer(this);
    FActivationFallback->setObjectName(ActivationFallbackName);
    FActivationFallback->setSingleShot(true);
    connect(FActivationFallback, &QTimer::timeout, this, &TMainForm::RequestActivation);
}

TMainForm::~TMainForm()
{
    if (FCreated)
        FormDestroy();
}

void TMainForm::FormCreate()
{
    // The hooks come first: reading the options already writes debug lines.
    AppHooks.DebugLine = [this](const QString &line) { AddDebugLine(line); };
    AppHooks.PopupBase = PopupBase;
    AppHooks.ShowPopup = [this] { ShowPopup(); };
    AppHooks.HidePopup = [this] { HidePopup(); };
    AppHooks.Image = [this](int index) { return ImageListBlack->Image(index); };
    AppHooks.IsSettingsTabSelected = [this] { return TabControl1->currentWidget() == TabItem5; };
    AppHooks.SearchResult = [this](QList<PVideoRec> &list) { SetSearchResult(list); };
    FCreated = true;

    AppStartTime = QDateTime::currentDateTime();
    InitAppPaths();
    Options = new TOptions(VertScrollBox1, HorzScrollBox1, Button1, Button2, Button3);
    if (Options->NonUI())
        move(Options->NonUI()->MainFormLeft(), Options->NonUI()->MainFormTop());
    for (auto &player : FYoutubeCtrl)
        player.reset();
    FSubscription = TMessageManager::DefaultManager().SubscribeToMessage(
        [this](const QString &message) { MessageHandler(message); });
    TabControl1->setCurrentWidget(TabItem1);
    PopupBase->hide();
    FMapLoaded = false;
    FMapsInited = false;
    FSimpleGate.reset();
    FMapType = mtRoadmap;
    ComboBox1->setCurrentIndex(0);
    TabControl1->SetTabWidth(0, 128);

    connect(SpeedButton2, &QAbstractButton::clicked, this, &TMainForm::SpeedButton2Click);
    connect(PopupBase, &TClickLayout::Click, this, &TMainForm::PopupBaseClick);
    SetupListHandlers();
    SetupMapHandlers();
}

bool TMainForm::event(QEvent *event)
{
    if (FActivated && event->type() == QEvent::WindowActivate && !IsClosing) {
        // A close of the video window only hid it: its players play on, so it comes back.
        ShowVideoWindow();
    } else if (FCreated && !FActivated) {
        if (event->type() == QEvent::WindowActivate)
            RequestActivation();
        if (event->type() == QEvent::Show) {
            // Handling the window's first expose draws its first frame.
            windowHandle()->installEventFilter(this);
            // Without a window manager (a bare X server, some kiosks) a window is never
            // activated; then its first showing stands for its first activation.
            activateWindow();
            FActivationFallback->start(500);
        }
    }
    return QWidget::event(event);
}

// The first activation builds the players. The window is on screen first, also where the
// platform activates a window before it draws it: then the first frame activates it.
void TMainForm::RequestActivation()
{
    FActivationRequested = true;
    ActivateIfDrawn();
}

void TMainForm::ActivateIfDrawn()
{
    if (FCreated && !FActivated && FFirstFrameDrawn && !IsClosing)
        FormActivate();
}

void TMainForm::AddDebugLine(const QString &line)
{
    // The log cannot be seen before the window's first frame: the lines written until then go
    // in together once it is drawn, which costs the first frame nothing.
    if (!FFirstFrameDrawn) {
        FEarlyDebugLines << line;
        return;
    }
    Memo1->appendPlainText(line);
    Memo1->moveCursor(QTextCursor::End);
    Memo1->ensureCursorVisible();
}

void TMainForm::FirstFrameDrawn()
{
    FFirstFrameDrawn = true;
    if (!FEarlyDebugLines.isEmpty())
        AddDebugLine(std::exchange(FEarlyDebugLines, {}).join(QLatin1Char('\n')));
    // A window closed before it was ever drawn builds nothing more.
    if (FOnFirstFrame && !IsClosing)
        std::exchange(FOnFirstFrame, nullptr)();
    if (FActivationRequested)
        ActivateIfDrawn();
}

bool TMainForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Expose && watched == windowHandle() &&
        windowHandle()->isExposed()) {
        watched->removeEventFilter(this);
        // The frame is drawn while this expose is handled.
        QTimer::singleShot(0, this, &TMainForm::FirstFrameDrawn);
    } else if (event->type() == QEvent::Hide && watched == ComboBox1->view()->window()) {
        // Qt hides the map type list before it applies the pick: read the index once it has.
        QTimer::singleShot(0, this, &TMainForm::ComboBox1ClosePopup);
    }
    return QWidget::eventFilter(watched, event);
}

void TMainForm::FormActivate()
{
    // Only the first activation builds anything.
    FActivated = true;
    TMessageManager::DefaultManager().SendMessage(QStringLiteral("OnShown"));
}

void TMainForm::MessageHandler(const QString &Message)
{
    if (Message.compare(QLatin1String("OnShown"), Qt::CaseInsensitive) == 0)
        OnShown();
}

void TMainForm::ShowVideoWindow()
{
    if (YoutubeVideoForm && YoutubeVideoForm->isHidden())
        YoutubeVideoForm->show();
}

void TMainForm::OnShown()
{
    ShowVideoWindow();
    try {
        InitVideoCtrls();
        const bool autoStart = Options && Options->General() && Options->General()->BackupDesktop();
        for (int n = 1; n <= 4; ++n) {
            FYoutubeCtrl[n - 1] = std::make_unique<TYoutubeCtrl>();
            FYoutubeCtrl[n - 1]->Init(n, FVideoCtrls[n - 1].get(), autoStart);
            FYoutubeCtrl[n - 1]->LoadFromOptions();
        }
        History = new THistory(ListView1);
    } catch (const std::exception &e) {
        LogError(QStringLiteral("TMainForm.OnShown"), QString::fromUtf8(e.what()));
    }
}

void TMainForm::InitVideoCtrls()
{
    if (YoutubeVideoForm == nullptr)
        throw std::runtime_error("the video window does not exist");
    TWebEngineBrowser *browsers[] = {YoutubeVideoForm->WebBrowser1, YoutubeVideoForm->WebBrowser2,
                                     YoutubeVideoForm->WebBrowser3, YoutubeVideoForm->WebBrowser4};
    TClearEditButton *clearButtons[] = {BtnClearID_1, BtnClearID_2, BtnClearID_3, BtnClearID_4};
    for (int n = 1; n <= 4; ++n) {
        auto ctrls = std::make_unique<TVideoCtrls>();
        ctrls->BtnPlay = PanelComponent<QAbstractButton>(QStringLiteral("BtnPlay"), n);
        ctrls->BtnPause = PanelComponent<QAbstractButton>(QStringLiteral("BtnPause"), n);
        ctrls->BtnStop = PanelComponent<QAbstractButton>(QStringLiteral("BtnStop"), n);
        ctrls->BtnVolumeDown = PanelComponent<QAbstractButton>(QStringLiteral("BtnVolumeDown"), n);
        ctrls->BtnVolumeUp = PanelComponent<QAbstractButton>(QStringLiteral("BtnVolumeUp"), n);
        ctrls->BtnMute = PanelComponent<QAbstractButton>(QStringLiteral("BtnMute"), n);
        ctrls->FrameState = PanelComponent<QFrame>(QStringLiteral("FrameState"), n);
        ctrls->GaugeState = PanelComponent<QFrame>(QStringLiteral("GaugeState"), n);
        ctrls->Thumbnail = PanelComponent<QLabel>(QStringLiteral("Thumbnail"), n);
        ctrls->VideoIDBox = PanelComponent<QLineEdit>(QStringLiteral("VideoID"), n);
        ctrls->BtnClearID = clearButtons[n - 1];
        ctrls->BtnVideoLoad = PanelComponent<QAbstractButton>(QStringLiteral("BtnVideoLoad"), n);
        ctrls->InitVolume = PanelComponent<QSpinBox>(QStringLiteral("InitVolume"), n);
        ctrls->VideoTitle = PanelComponent<QLabel>(QStringLiteral("VideoTitle"), n);
        ctrls->WebBrowser = browsers[n - 1];
        FVideoCtrls[n - 1] = std::move(ctrls);
    }
}

void TMainForm::StoreWindowPositions()
{
    TOptionsNonUI *nonUI = Options ? Options->NonUI() : nullptr;
    if (nonUI == nullptr)
        return;
    nonUI->SetMainFormLeft(x());
    nonUI->SetMainFormTop(y());
    if (YoutubeVideoForm) {
        nonUI->SetYoutubeFormFormLeft(YoutubeVideoForm->x());
        nonUI->SetYoutubeFormFormTop(YoutubeVideoForm->y());
    }
}

void TMainForm::FormCloseQuery()
{
    IsClosing = true;
    for (const auto &player : FYoutubeCtrl) {
        if (player)
            player->SaveToOptions();
    }
    StoreWindowPositions();
    if (Options && Options->General() && Options->General()->SaveMapInfo() && FMapsInited)
        SaveMapInfo();
    if (Options)
        Options->WriteAll();
    if (History)
        History->Save();
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    if (!FCreated) {
        QWidget::closeEvent(event);
        return;
    }
    try {
        FormCloseQuery();
    } catch (const std::exception &e) {
        const QString message = QString::fromUtf8(e.what());
        LogError(QStringLiteral("TMainForm.FormCloseQuery"), message);
        if (!FClosingUnattended) {
            // The user sees why and decides. Meanwhile the program runs on as before the close,
            // so that no page event is dropped; kept open, the next close tries every step again.
            IsClosing = false;
            if (!AskYesNo(message, CloseAnywayQuestion)) {
                event->ignore();
                return;
            }
            IsClosing = true;
        }
        NoteUnsaved(message);
    }
    event->accept();
}

void TMainForm::NoteUnsaved(const QString &reason)
{
    // The store's last flush fails as the close's did: one reason, told once.
    if (!FUnsaved.contains(reason))
        FUnsaved << reason;
}

void TMainForm::FormDestroy()
{
    FCreated = false;
    IsClosing = true;
    TMessageManager::DefaultManager().Unsubscribe(FSubscription);
    // The map is gone for good: what its view still tells (its page may die meanwhile) reaches
    // nobody. The view goes with this window, and IsClosing keeps MapPageLost from acting too.
    WebBrowser1->ClearOnPageLost(this);
    FSimpleGate.reset();
    try {
        for (int n = 0; n < 4; ++n) {
            FYoutubeCtrl[n].reset();
            FVideoCtrls[n].reset();
        }
        if (Options) {
            StoreWindowPositions();
            try {
                Options->Close(); // writes every option and flushes the file once more
            } catch (const std::exception &e) {
                const QString message = QString::fromUtf8(e.what());
                LogError(QStringLiteral("TMainForm.FormDestroy"), message);
                NoteUnsaved(message);
            }
            delete Options;
            Options = nullptr;
        }
        // Saves only after a close that could not save everything, and kept why.
        delete History;
        History = nullptr;
        TListViewItems *results = ListView2->Items();
        for (int i = 0; i < results->Count(); ++i) {
            delete results->Item(i)->TagObject();
            results->Item(i)->SetTagObject(nullptr);
        }
        results->Clear();
    } catch (...) {
    }
    AppHooks = TAppHooks();
}

void TMainForm::ShowPopup()
{
    if (!IsClosing) {
        PopupBase->show();
        PopupBase->raise();
    }
}

void TMainForm::HidePopup()
{
    if (IsClosing)
        return;
    PopupBase->hide();
    if (ColorDialogForm && ColorDialogForm->FormBase())
        ColorDialogForm->FormBase()->hide();
}

void TMainForm::PopupBaseClick()
{
    HidePopup();
}

void TMainForm::SpeedButton2Click()
{
    Memo1->clear();
}

void TMainForm::SetupHeaderLabels()
{
    // White on the header band, which shows through around the text.
    for (QLabel *label : {LabelPlayer_1, LabelPlayer_2, LabelPlayer_3, LabelPlayer_4})
        SetFontColor(label, 0xFFFFFFFF);
}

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
    // Our own grey crossed circle: the style's clear picture would be read by asking every
    // image plugin what it is, which costs the start of the program dearly.
    const QIcon clear = ImageListBlack->Image(kClearImage);
    TClearEditButton **idButtons[] = {&BtnClearID_1, &BtnClearID_2, &BtnClearID_3, &BtnClearID_4};
    // In the fixed-pitch font every 11-character id is as wide as any other, and whole beside
    // the clear button. The four id boxes have the same point size.
    QFont idFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    idFont.setPointSizeF(VideoID_1->font().pointSizeF());
    for (int player = 1; player <= 4; ++player) {
        auto *box = PanelComponent<QLineEdit>(QStringLiteral("VideoID"), player);
        box->setFont(idFont);
        auto *button = new TClearEditButton(box, clear);
        button->setObjectName(QStringLiteral("BtnClearID_") + QString::number(player));
        *idButtons[player - 1] = button;
    }
    ClearEditButton1 = new TClearEditButton(Edit1, clear);
    ClearEditButton1->setObjectName(QStringLiteral("ClearEditButton1"));
    ClearEditButton2 = new TClearEditButton(Edit2, clear);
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
    ListView1->SetItemAppearance(THistory::ItemAppearance());
    ListView1->SetItemHeight(50);

    ListView2->SetItemAppearance(TListView::BuiltInAppearance(QSizeF(79, 44)));
    ListView2->SetItemHeight(50);
}
