#include "YoutubeCtrlUnit.h"

#include "AppHooks.h"
#include "CommonUnit.h"
#include "Dialogs.h"
#include "Globals.h"
#include "HistoryUnit.h"
#include "HttpAccess.h"
#include "MessageBus.h"
#include "OptionsUnit.h"
#include "PageServer.h"
#include "SimpleGateUnit.h"
#include "VideoInfo.h"
#include "WebBrowser.h"

#include <QAbstractButton>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QRegularExpression>
#include <QSpinBox>
#include <QUrl>
#include <QUrlQuery>

#include <cmath>
#include <utility>

namespace {

// Images of ImageListBlack on the load button.
constexpr int kLoadEnabledImage = 8;
constexpr int kLoadDisabledImage = 11;
constexpr int kResetVolume = 50;
constexpr int kVolumeStep = 10;

QIcon ImageListIcon(int index)
{
    return AppHooks.Image ? AppHooks.Image(index) : QIcon();
}

} // namespace

const char *const PlayerStateNames[9] = {"Unstarted,", "Ended", "Playing", "Paused", "Buffering",
                                         "_4",         "Cued",  "Ready",   "None"};

TAlphaColor PlayerStateColor(int ordinal)
{
    switch (ordinal) {
    case 0:
        return 0xFFD3D3D3;
    case 1:
    case 4:
    case 6:
        return 0xFFC0C0C0;
    case 2:
        return 0xFF00CC00;
    case 3:
        return 0xFFFFA500;
    case 7:
        return 0xFF0000FF;
    case 8:
        return 0xFFFFFFFF;
    default: // ps_4 and every ordinal without a name
        return 0xFFFF0000;
    }
}

namespace {

// The rule the id box has always followed: an 11-character text, or the last 11 characters of
// a text where they follow "/" or "=".
QString IdOrEndOfLink(const QString &Text, bool &Valid)
{
    Valid = false;
    if (Text.size() == 11) {
        Valid = true;
        return Text;
    }
    if (Text.size() >= 12) {
        const QChar before = Text[Text.size() - 12];
        if (before == QLatin1Char('/') || before == QLatin1Char('=')) {
            Valid = true;
            return Text.right(11);
        }
    }
    return QString();
}

bool IsSiteVideoID(const QString &Text)
{
    static const QRegularExpression id(QStringLiteral("^[A-Za-z0-9_-]{11}$"));
    return id.match(Text).hasMatch();
}

// The id that a link to a video of the site names, whatever query items or fragment follow it;
// empty for any other text.
QString VideoIDOfSiteLink(const QString &Text)
{
    QUrl url(Text);
    // Copied from an address bar that hides it, a link may come without its scheme.
    if (url.scheme().isEmpty())
        url = QUrl(QStringLiteral("https://") + Text);
    if (!url.isValid() ||
        (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        return QString();
    static const QStringList siteHosts{
        QStringLiteral("youtube.com"),          QStringLiteral("www.youtube.com"),
        QStringLiteral("m.youtube.com"),        QStringLiteral("music.youtube.com"),
        QStringLiteral("youtube-nocookie.com"), QStringLiteral("www.youtube-nocookie.com"),
    };
    static const QStringList idFolders{QStringLiteral("shorts"), QStringLiteral("embed"),
                                       QStringLiteral("live"), QStringLiteral("v")};
    const QString host = url.host(); // QUrl keeps hosts in lower case
    const QStringList path = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString id;
    if (host == QLatin1String("youtu.be")) {
        if (!path.isEmpty())
            id = path[0];
    } else if (siteHosts.contains(host)) {
        if (path == QStringList{QStringLiteral("watch")})
            id = QUrlQuery(url).queryItemValue(QStringLiteral("v"), QUrl::FullyDecoded);
        else if (path.size() >= 2 && idFolders.contains(path[0]))
            id = path[1];
    }
    return IsSiteVideoID(id) ? id : QString();
}

} // namespace

QString ExtractVideoID(const QString &Text, bool &Valid)
{
    // Whatever the old rule took keeps its answer; only then are blanks dropped and the link read.
    QString id = IdOrEndOfLink(Text, Valid);
    if (Valid)
        return id;
    const QString trimmed = Text.trimmed();
    id = IdOrEndOfLink(trimmed, Valid);
    if (Valid)
        return id;
    id = VideoIDOfSiteLink(trimmed);
    Valid = !id.isEmpty();
    return id;
}

QString QualityForHeight(int height)
{
    if (height >= 1916)
        return QStringLiteral("hd1080");
    if (height >= 716)
        return QStringLiteral("hd720");
    if (height >= 476)
        return QStringLiteral("large");
    if (height >= 356)
        return QStringLiteral("medium");
    return QStringLiteral("small");
}

QString LoadVideoScript(const QString &ID, int Volume, const QString &Quality)
{
    // The id travels as the content of a double-quoted script string, whatever it holds.
    QString escaped;
    for (const QChar c : ID) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            escaped += QLatin1Char('\\') + c;
        else if (c.unicode() < 0x20)
            escaped += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            escaped += c;
    }
    return QStringLiteral("loadVideo_Player(\"") + escaped + QStringLiteral("\",") + QString::number(Volume) +
           QStringLiteral(",\"") + Quality + QStringLiteral("\")");
}

TYoutubeCtrl::TYoutubeCtrl()
{
    FSubscription = TMessageManager::DefaultManager().SubscribeToMessage(
        [this](const QString &message) { MessageListener(message); });
}

TYoutubeCtrl::~TYoutubeCtrl()
{
    TMessageManager::DefaultManager().Unsubscribe(FSubscription);
    if (FWebBrowser)
        FWebBrowser->ClearOnPageLost(this);
    try {
        FSimpleGate.reset();
    } catch (...) {
    }
}

const TPageMethods &TYoutubeCtrl::PageMethods() const
{
    static const TPageMethods methods{
        PageMethod(QStringLiteral("ScriptLoaded"), &TYoutubeCtrl::ScriptLoaded),
        PageMethod(QStringLiteral("PlayerReady"), &TYoutubeCtrl::PlayerReady),
        PageMethod(QStringLiteral("PlayerStateChanged"), &TYoutubeCtrl::PlayerStateChanged),
        PageMethod(QStringLiteral("OnError"), &TYoutubeCtrl::OnError),
    };
    return methods;
}

void TYoutubeCtrl::Init(std::int32_t PlayerNo, PVideoCtrls VideoCtrl, bool AutoStart)
{
    FPlayerNo = PlayerNo;
    FVideoCtrl = VideoCtrl;
    FAutoStart = AutoStart;
    FWebBrowser = VideoCtrl->WebBrowser;
    FWebBrowser->SetOnPageLost(this, [this](const QString &Why) { PageLost(Why); });

    connect(FVideoCtrl->BtnPlay, &QAbstractButton::clicked, this, &TYoutubeCtrl::BtnPlayOnClick);
    connect(FVideoCtrl->BtnPause, &QAbstractButton::clicked, this, &TYoutubeCtrl::BtnPauseOnClick);
    connect(FVideoCtrl->BtnStop, &QAbstractButton::clicked, this, &TYoutubeCtrl::BtnStopOnClick);
    connect(FVideoCtrl->BtnVolumeDown, &QAbstractButton::clicked, this, &TYoutubeCtrl::BtnVolumeDownOnClick);
    connect(FVideoCtrl->BtnVolumeUp, &QAbstractButton::clicked, this, &TYoutubeCtrl::BtnVolumeUpOnClick);
    connect(FVideoCtrl->BtnMute, &QAbstractButton::clicked, this, &TYoutubeCtrl::BtnMuteOnClick);
    connect(FVideoCtrl->BtnClearID, &QAbstractButton::clicked, this, &TYoutubeCtrl::BtnClearIDOnClick);
    connect(FVideoCtrl->BtnVideoLoad, &QAbstractButton::clicked, this, &TYoutubeCtrl::BtnVideoLoadOnClick);

    FVideoCtrl->BtnVideoLoad->setEnabled(false);
    FVideoCtrl->BtnVideoLoad->setIcon(ImageListIcon(kLoadDisabledImage));
    // A title is the site's text, not markup.
    FVideoCtrl->VideoTitle->setTextFormat(Qt::PlainText);

    // textChanged fires for typed, pasted and programmatic changes alike, and not when a text
    // is set equal to the one held.
    connect(FVideoCtrl->VideoIDBox, &QLineEdit::textChanged, this, &TYoutubeCtrl::VideoIDBoxOnChangeTracking);

    ResetPlayer();
}

void TYoutubeCtrl::ResetPlayer()
{
    FIsGateBusy = false;
    FVideoLoaded = false;
    FPlayerState = psNone;
    try {
        SetPlayerState(psNone);
        // The old gate goes with any pending answer; the new one takes over the web view.
        FSimpleGate.reset();
        FSimpleGate = std::make_unique<TSimpleGate>(this, FWebBrowser, GateScheme, FPlayerNo);
        FWebBrowser->Navigate(FSimpleGate->PageURL(PlayerPageURL));
        FVideoCtrl->BtnMute->setChecked(false);
        // Decoded once for every player and reset.
        static const QImage noImage = [] {
            QImage image;
            LoadBitmapFromResource(QStringLiteral("NoImage"), image);
            return image;
        }();
        FVideoCtrl->Thumbnail->setPixmap(QPixmap::fromImage(noImage));
        FVideoCtrl->VideoIDBox->setText(QString());
        FVideoCtrl->VideoTitle->setText(QString());
        FMuted = false;
        SetVolume(kResetVolume);
    } catch (...) {
    }
}

QString PlayerStateName(TPlayerState State)
{
    const int ordinal = static_cast<int>(State);
    // A state number the table does not name shows as the number the page reported.
    return ordinal < 9 ? QString::fromLatin1(PlayerStateNames[ordinal]) : QStringLiteral("State%1").arg(ordinal - 1);
}

void TYoutubeCtrl::ShowStateHint()
{
    FVideoCtrl->FrameState->setToolTip(PlayerStateName(FPlayerState) + QStringLiteral(" Volume:") + QString::number(FVolume) +
                                       QStringLiteral("/100"));
}

void TYoutubeCtrl::SetPlayerState(TPlayerState State)
{
    FPlayerState = State;
    const int ordinal = static_cast<int>(State);
    QPalette palette = FVideoCtrl->GaugeState->palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(PlayerStateColor(ordinal)));
    FVideoCtrl->GaugeState->setPalette(palette);
    ShowStateHint();
    DebugLog(QStringLiteral("PLayer-") + QString::number(FPlayerNo) + QStringLiteral(": ") + PlayerStateName(State));
}

void TYoutubeCtrl::SetVolume(std::int32_t V)
{
    if (V == FVolume || V < 0 || V > 100)
        return; // refused, not clamped
    FVolume = V;
    try {
        if (FSimpleGate)
            FSimpleGate->CallScript(QStringLiteral("Do_setVolume_Player(%1)").arg(FVolume));
        // The share of the frame's inside: at 100 the gauge fills it and no more.
        const double height = FVolume / 100.0 * FVideoCtrl->FrameState->contentsRect().height();
        FVideoCtrl->GaugeState->setFixedHeight(int(std::lround(height)));
        ShowStateHint();
    } catch (...) {
    }
}

template<class Call> void TYoutubeCtrl::Guarded(Call &&call)
{
    FIsGateBusy = true;
    try {
        call();
    } catch (...) {
    }
    FIsGateBusy = false;
}

void TYoutubeCtrl::BtnPlayOnClick()
{
    if (FIsGateBusy || !FVideoLoaded || FPlayerState == psPlaying)
        return;
    Guarded([this] { FSimpleGate->CallScript(QStringLiteral("playVideo()")); });
}

void TYoutubeCtrl::BtnPauseOnClick()
{
    if (FIsGateBusy || !FVideoLoaded || FPlayerState != psPlaying)
        return;
    Guarded([this] { FSimpleGate->CallScript(QStringLiteral("pauseVideo()")); });
}

void TYoutubeCtrl::BtnStopOnClick()
{
    ResetPlayer();
}

void TYoutubeCtrl::BtnVolumeDownOnClick()
{
    if (FIsGateBusy)
        return;
    Guarded([this] { SetVolume(FVolume - kVolumeStep); });
}

void TYoutubeCtrl::BtnVolumeUpOnClick()
{
    if (FIsGateBusy)
        return;
    Guarded([this] { SetVolume(FVolume + kVolumeStep); });
}

void TYoutubeCtrl::BtnMuteOnClick()
{
    // The click has already flipped the button; that state decides how the next load starts.
    if (FIsGateBusy || !FSimpleGate || (FPlayerState != psPlaying && FPlayerState != psPaused))
        return;
    Guarded([this] {
        FSimpleGate->CallScript(QStringLiteral("Do_toggleMute_Player()"),
                                [this](const QString &answer) { BtnMuteResult(answer); });
    });
}

void TYoutubeCtrl::BtnMuteResult(const QString &Answer)
{
    if (Answer.isEmpty())
        return;
    DebugLog(QStringLiteral("Mute: ") + Answer);
    FMuted = Answer == QLatin1String("True");
    FVideoCtrl->BtnMute->setChecked(FMuted);
}

void TYoutubeCtrl::BtnClearIDOnClick()
{
    FVideoCtrl->VideoIDBox->setText(QString());
}

void TYoutubeCtrl::SetLoadButton(bool Enabled)
{
    QAbstractButton *button = FVideoCtrl->BtnVideoLoad;
    if (Enabled && !button->isEnabled()) {
        button->setIcon(ImageListIcon(kLoadEnabledImage));
        button->setEnabled(true);
    } else if (!Enabled) {
        button->setIcon(ImageListIcon(kLoadDisabledImage));
        button->setEnabled(false);
    }
}

void TYoutubeCtrl::VideoIDBoxOnChangeTracking()
{
    // Our own change of the text below must not run this again.
    if (FTrackingIDBox)
        return;
    FTrackingIDBox = true;
    try {
        QLineEdit *box = FVideoCtrl->VideoIDBox;
        if (box->text().size() >= 12) {
            bool valid = false;
            const QString id = ExtractVideoID(box->text(), valid);
            if (valid)
                box->setText(id);
        }
        SetLoadButton(box->text().size() == 11);
    } catch (...) {
    }
    FTrackingIDBox = false;
}

void TYoutubeCtrl::LoadAndPlay()
{
    BtnVideoLoadOnClick();
}

void TYoutubeCtrl::BtnVideoLoadOnClick()
{
    QLineEdit *box = FVideoCtrl->VideoIDBox;
    bool valid = false;
    box->setText(ExtractVideoID(box->text(), valid));
    if (FIsGateBusy || !valid)
        return;
    // Taken up only once the site knows it: a refused id leaves the page, and so the saved
    // desktop, on the video it plays.
    const QString id = box->text();

    PVideoRec rec = History ? History->GetRec(id) : nullptr;
    std::unique_ptr<TVideoRec> made;
    if (rec == nullptr) {
        made = std::make_unique<TVideoRec>();
        made->ID = id;
        made->HistoryDateTime = QDateTime::currentDateTime();
        rec = made.get();
    }

    if (!GetVideoInfo(rec)) {
        // After a termination signal nobody is there to answer, and a message box would hold
        // the close.
        if (!HTTPRequestsAborted() && AppStartTime.isValid() &&
            AppStartTime.secsTo(QDateTime::currentDateTime()) > 60)
            ShowMessage(id + QStringLiteral(": GetVideoInfo failed"));
        return; // a record made here is freed; one of the history stays there
    }

    // The load takes up the id: from now on the player saves its own.
    FVideoID = id;
    FRestored.reset();
    FMuted = FVideoCtrl->BtnMute->isChecked();
    FVolume = FVideoCtrl->InitVolume->value();
    FVideoCtrl->Thumbnail->setPixmap(rec->Thumbnail.isNull() ? QPixmap() : QPixmap::fromImage(rec->Thumbnail));
    FVideoCtrl->VideoTitle->setText(rec->Title);

    FIsGateBusy = true;
    try {
        const QString quality = QualityForHeight(FWebBrowser->Height());
        const int volume = FMuted ? 0 : FVideoCtrl->InitVolume->value();
        FSimpleGate->CallScript(LoadVideoScript(FVideoID, volume, quality));
        FVideoLoaded = true;
        rec->DateTime = QDateTime::currentDateTime();
        if (made) {
            if (History)
                History->Add(made.release());
        } else {
            History->Sort();
        }
    } catch (...) {
    }
    FIsGateBusy = false;
}

void TYoutubeCtrl::MessageListener(const QString &Message)
{
    // Only the player whose page has just become ready answers: another's page may not be ready
    // yet, or plays its video already, which a load would start over.
    if (Message.compare(QLatin1String("AutoStart"), Qt::CaseInsensitive) == 0 &&
        std::exchange(FRestoreOnAutoStart, false))
        LoadAndPlay();
}

void TYoutubeCtrl::LoadFromOptions()
{
    if (Options == nullptr || Options->General() == nullptr || !Options->General()->BackupDesktop() ||
        FPlayerNo < 1 || FPlayerNo > 4)
        return;
    FRestored = TRestored{Options->NonUI()->PlayerVideoID(FPlayerNo),
                          Options->NonUI()->PlayerVolume(FPlayerNo)};
    FVideoCtrl->VideoIDBox->setText(FRestored->VideoID);
    FVideoCtrl->InitVolume->setValue(FRestored->Volume);
}

void TYoutubeCtrl::SaveToOptions()
{
    if (Options == nullptr || Options->General() == nullptr || !Options->General()->BackupDesktop() ||
        FPlayerNo < 1 || FPlayerNo > 4)
        return;
    Options->NonUI()->SetPlayerVideoID(FPlayerNo, FRestored ? FRestored->VideoID : FVideoID);
    Options->NonUI()->SetPlayerVolume(FPlayerNo, FRestored ? FRestored->Volume : FVolume);
}

void TYoutubeCtrl::ScriptLoaded()
{
}

void TYoutubeCtrl::PlayerReady()
{
    SetPlayerState(psReady);
    if (FAutoStart) {
        FAutoStart = false;
        // The restored video is loaded once, into this page, now that it is ready.
        FRestoreOnAutoStart = true;
        TMessageManager::DefaultManager().SendMessage(QStringLiteral("AutoStart"));
    }
}

void TYoutubeCtrl::PlayerStateChanged(std::int32_t State)
{
    if (IsClosing)
        return;
    SetPlayerState(static_cast<TPlayerState>(static_cast<std::uint8_t>(static_cast<std::uint32_t>(State) + 1u)));
}

// The page is gone (blanked by a frame, its process dead or hung, its load failed): nothing
// answers the player any more, so it is reset as after a page error.
void TYoutubeCtrl::PageLost(const QString &Why)
{
    if (IsClosing)
        return;
    LogError(QStringLiteral("TYoutubeCtrl.PageLost"),
             QStringLiteral("player %1 %2; its page is loaded anew").arg(FPlayerNo).arg(Why));
    ResetPlayer();
}

void TYoutubeCtrl::OnError(std::int32_t Code)
{
    if (IsClosing)
        return;
    DebugLog(QStringLiteral("PLayer-") + QString::number(FPlayerNo) + QStringLiteral(": Error(") +
             QString::number(Code) + QLatin1Char(')'));
    ResetPlayer();
}
