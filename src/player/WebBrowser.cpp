#include "WebBrowser.h"

#include "CommonUnit.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QPointer>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>
#include <utility>

namespace {

QByteArray GateSchemeName()
{
    return QByteArray(GateScheme.data(), GateScheme.size());
}

// Qt WebEngine hands a navigation of a custom scheme to acceptNavigationRequest only when the
// profile has a handler for it. The gate refuses the navigations it takes, so the handler only
// sees those it lets pass (a repeat, an embedded frame's or any other load of the scheme): it
// aborts them, which leaves the page as it was.
class TGateSchemeHandler : public QWebEngineUrlSchemeHandler
{
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        job->fail(QWebEngineUrlRequestJob::RequestAborted);
    }
};

void InstallGateSchemeHandler(QWebEngineProfile *profile)
{
    const QByteArray scheme = GateSchemeName();
    if (profile->urlSchemeHandler(scheme) == nullptr)
        profile->installUrlSchemeHandler(scheme, new TGateSchemeHandler(profile));
}

} // namespace

void RegisterGateScheme()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    // Qt WebEngine shares its OpenGL context with the views; it asks for this before start.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QWebEngineUrlScheme scheme(GateSchemeName());
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    QWebEngineUrlScheme::registerScheme(scheme);
}

void StartWebEngineHelpersApart(const QString &Launcher)
{
    const QFileInfo launcher(Launcher);
    if (!launcher.isExecutable())
        return;
    // The helper the web engine would start: the one the user named, unless that is the
    // launcher already (a program started by this one), or its own.
    QString helper = qEnvironmentVariable("QTWEBENGINEPROCESS_PATH");
    if (QFileInfo(helper).canonicalFilePath() == launcher.canonicalFilePath())
        helper = qEnvironmentVariable("TETRAVUE_WEBENGINE_PROCESS");
    else if (helper.isEmpty())
        helper = QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) +
                 QStringLiteral("/QtWebEngineProcess");
    if (!QFileInfo(helper).isExecutable())
        return;
    qputenv("TETRAVUE_WEBENGINE_PROCESS", QFile::encodeName(helper));
    qputenv("QTWEBENGINEPROCESS_PATH", QFile::encodeName(launcher.absoluteFilePath()));
}

// --- TWebBrowser ------------------------------------------------------------

TWebBrowser::~TWebBrowser() = default;

void TWebBrowser::Stop()
{
    if (FInHook)
        FStopRequested = true;
    else
        StopLoading();
}

void TWebBrowser::PageLost(const QString &Why)
{
    // The owner navigates anew, and may set or clear its handler while it does.
    const TPageLostEvent event = FOnPageLost.Event();
    if (!event)
        return;
    try {
        event(Why);
    } catch (const std::exception &e) {
        LogError(QStringLiteral("TWebBrowser.PageLost"), QString::fromUtf8(e.what()));
    } catch (...) {
        LogError(QStringLiteral("TWebBrowser.PageLost"), QStringLiteral("unknown failure"));
    }
}

bool TWebBrowser::ShouldStartLoad(const QString &URL, bool MainFrame)
{
    // The hook may replace or clear itself (a gate destroyed by what it calls).
    const TShouldStartLoadEvent hook = FOnShouldStartLoadWithRequest.Event();
    if (!hook)
        return true;
    const bool outerInHook = std::exchange(FInHook, true);
    const bool outerStop = std::exchange(FStopRequested, false);
    try {
        hook(this, URL, MainFrame);
    } catch (const std::exception &e) {
        LogError(QStringLiteral("TWebBrowser.ShouldStartLoad"), QString::fromUtf8(e.what()));
    } catch (...) {
        LogError(QStringLiteral("TWebBrowser.ShouldStartLoad"), QStringLiteral("unknown failure"));
    }
    const bool stopped = FStopRequested;
    FInHook = outerInHook;
    FStopRequested = outerStop;
    return !stopped;
}

bool MainFrameMayLoad(const QUrl &URL, const QUrl &Given, bool LoadAllowed)
{
    // A step back or forward, or a reload, is refused by the same rule: each load of Navigate
    // has a key of its own, and asks once.
    return URL.scheme() == GateScheme || (LoadAllowed && URL == Given);
}

// --- TRecoveryPace -----------------------------------------------------------

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kFirstGap = 1s;
constexpr std::chrono::milliseconds kLongestGap = 30s;
// A page that stayed this long after the last loss told starts the spacing afresh.
constexpr std::chrono::milliseconds kSteady = 60s;

} // namespace

bool TRecoveryPace::Steady(TClock::time_point Now) const
{
    return !FLastTold || Now - *FLastTold >= kSteady;
}

std::chrono::milliseconds TRecoveryPace::WaitFor(TClock::time_point Now) const
{
    if (Steady(Now))
        return 0ms;
    return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(*FLastTold + FGap - Now),
                    0ms);
}

void TRecoveryPace::Told(TClock::time_point Now)
{
    FGap = Steady(Now) ? kFirstGap : std::min(FGap * 2, kLongestGap);
    FLastTold = Now;
}

// --- TWebEngineBrowser -------------------------------------------------------

namespace {

// How often the view asks its page for a sign of life, and after how many of those asks the
// page counts as hung: counted in ticks, so time the event loop itself was held (a blocking
// request, say) never counts against the page.
constexpr std::chrono::milliseconds kWatchEvery = 2s;
constexpr int kSilentTicksOfAHungPage = 4;
// How long Navigate waits for a sign of life before it ends the process in its way.
constexpr std::chrono::milliseconds kNavigateWait = 2s;

// The page may change its own address within its document (the gate's key leaves it at once),
// but never to another document: what has another scheme, host, port or path is not the page.
constexpr auto kDocument = QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo;

// The error Chromium ends a load with when it was stopped or replaced by a later one: not a
// failure of the page.
constexpr int kLoadAborted = -3;

QString EndedProcess(QWebEnginePage::RenderProcessTerminationStatus Status, int ExitCode)
{
    switch (Status) {
    case QWebEnginePage::NormalTerminationStatus:
        return QStringLiteral("ended (status %1)").arg(ExitCode);
    case QWebEnginePage::AbnormalTerminationStatus:
        return QStringLiteral("ended abnormally (status %1)").arg(ExitCode);
    case QWebEnginePage::CrashedTerminationStatus:
        return QStringLiteral("crashed (status %1)").arg(ExitCode);
    case QWebEnginePage::KilledTerminationStatus:
        return QStringLiteral("was killed (signal %1)").arg(ExitCode);
    }
    return QStringLiteral("ended (status %1)").arg(ExitCode);
}

} // namespace

class TWebEngineBrowser::TPage : public QWebEnginePage
{
public:
    TPage(QWebEngineProfile *profile, TWebEngineBrowser *browser)
        : QWebEnginePage(profile, browser)
        , FBrowser(browser)
    {
    }

    void Detach() { FBrowser = nullptr; }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override
    {
        // Nothing loads into a view that is being destroyed.
        if (FBrowser == nullptr)
            return false;
        if (isMainFrame) {
            if (!MainFrameMayLoad(url, FBrowser->FPageURL, FBrowser->FLoadAllowed))
                return false;
            if (url.scheme() != GateScheme) {
                FBrowser->FLoadAllowed = false;
                FBrowser->FLoadStarted = true;
            }
        }
        return FBrowser->ShouldStartLoad(url.toString(QUrl::FullyEncoded), isMainFrame);
    }

    // A page or frame that asks the user anything would hold the view, and with it the whole
    // program: an advertisement can ask in a loop.
    void javaScriptAlert(const QUrl &, const QString &) override {}
    bool javaScriptConfirm(const QUrl &, const QString &msg) override
    {
        // The web engine asks its question before a page with a "beforeunload" handler is left
        // through this call: the program's own loads always go ahead.
        return msg == QCoreApplication::translate(
                          "QWebEnginePage", "Are you sure you want to leave this page? Changes "
                                            "that you made may not be saved.");
    }
    bool javaScriptPrompt(const QUrl &, const QString &, const QString &, QString *) override
    {
        return false;
    }
    QStringList chooseFiles(FileSelectionMode, const QStringList &, const QStringList &) override
    {
        return {};
    }

private:
    TWebEngineBrowser *FBrowser;
};

TWebEngineBrowser::TWebEngineBrowser(QWidget *parent) : QWebEngineView(parent)
{
    // Its items (reload, back, save, open a link elsewhere) would take the page away from its
    // gate or do nothing. A page's own scripts may still show menus of their own.
    setContextMenuPolicy(Qt::NoContextMenu);
    FTellTimer.setSingleShot(true);
    connect(&FTellTimer, &QTimer::timeout, this, &TWebEngineBrowser::TellLoss);
    FWatchTimer.setInterval(kWatchEvery);
    connect(&FWatchTimer, &QTimer::timeout, this, &TWebEngineBrowser::WatchTick);
    FLoadWaitTimer.setSingleShot(true);
    FLoadWaitTimer.setInterval(kNavigateWait);
    connect(&FLoadWaitTimer, &QTimer::timeout, this, &TWebEngineBrowser::LoadWaitExpired);
}

TWebEngineBrowser::~TWebEngineBrowser()
{
    if (FPage) {
        FPage->Detach();
        // The page goes after this part of the view: nothing it reports may reach it then.
        FPage->disconnect(this);
    }
}

QWebEnginePage *TWebEngineBrowser::page() const
{
    if (FPage)
        return FPage;
    auto *self = const_cast<TWebEngineBrowser *>(this);
    // Owned by the view as its child, so it goes before the profile and the application.
    FPage = new TPage(QWebEngineProfile::defaultProfile(), self);
    InstallGateSchemeHandler(FPage->profile());
    // The players start their videos from scripts, never from a click inside the page, and
    // Chromium plays sound only after a click unless told otherwise.
    FPage->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    // Another document comes with another address: the one load that would keep it, a reload,
    // is refused.
    connect(FPage, &QWebEnginePage::urlChanged, self, &TWebEngineBrowser::CheckPageShown);
    connect(FPage, &QWebEnginePage::loadingChanged, self, &TWebEngineBrowser::CheckLoad);
    connect(FPage, &QWebEnginePage::renderProcessTerminated, self,
            &TWebEngineBrowser::ProcessEnded);
    self->setPage(FPage);
    return FPage;
}

void TWebEngineBrowser::Navigate(const QString &URL)
{
    FPageURL = QUrl(URL);
    FLoadAllowed = true;
    // A new page: whatever was lost of the old one is over, and the watch starts afresh.
    FLossNoticed = false;
    FLoadStarted = false;
    FTellTimer.stop();
    FAwaited = 0;
    FSilentTicks = 0;
    FWatchTimer.start();
    if (FLoadWait != TLoadWait::None)
        return; // the load that waits takes the new address
    if (!HasLiveProcess()) {
        LoadPage();
        return;
    }
    FLoadWait = TLoadWait::Answer;
    FLoadWaitTimer.start();
    AskForAnswer([this](std::uint64_t) {
        if (FLoadWait == TLoadWait::Answer) {
            FLoadWait = TLoadWait::None;
            FLoadWaitTimer.stop();
            LoadPage();
        }
    });
}

void TWebEngineBrowser::LoadPage()
{
    page()->load(FPageURL);
}

bool TWebEngineBrowser::HasLiveProcess() const
{
    return FPage != nullptr && FPage->renderProcessPid() > 0;
}

std::uint64_t TWebEngineBrowser::AskForAnswer(std::function<void(std::uint64_t Asked)> Answered)
{
    const std::uint64_t asked = ++FAsked;
    FPage->runJavaScript(
        QStringLiteral("0"), QWebEngineScript::ApplicationWorld,
        [self = std::weak_ptr(FSelf), asked, answered = std::move(Answered)](const QVariant &) {
            if (!self.expired())
                answered(asked);
        });
    return asked;
}

bool TWebEngineBrowser::EndHungProcess()
{
    const qint64 pid = FPage ? FPage->renderProcessPid() : 0;
    if (pid <= 0)
        return false;
    // What the browser itself does with a page that no longer answers: its end frees the
    // view, and the next page gets a process of its own.
    if (::kill(pid_t(pid), SIGKILL) != 0) {
        LogError(QStringLiteral("TWebEngineBrowser.EndHungProcess"),
                 QStringLiteral("cannot end process %1: %2")
                     .arg(pid)
                     .arg(QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    FEndedHung = true;
    return true;
}

void TWebEngineBrowser::LoadWaitExpired()
{
    if (FLoadWait != TLoadWait::Answer)
        return;
    LogError(
        QStringLiteral("TWebEngineBrowser.Navigate"),
        QStringLiteral("%1: %2 did not answer within %3 s; its process is ended for the new page")
            .arg(objectName(), FPage->url().toString(kDocument))
            .arg(kNavigateWait.count() / 1000));
    if (EndHungProcess()) {
        FLoadWait = TLoadWait::ProcessEnd;
    } else {
        FLoadWait = TLoadWait::None;
        LoadPage();
    }
}

void TWebEngineBrowser::WatchTick()
{
    if (FLossNoticed || !HasLiveProcess()) {
        FAwaited = 0;
        FSilentTicks = 0;
        return;
    }
    if (FAwaited != 0) {
        if (++FSilentTicks >= kSilentTicksOfAHungPage && !FEndedHung) {
            // Its end reaches ProcessEnded, which tells the owner.
            if (!EndHungProcess())
                PageGone(QStringLiteral("had a page that stopped answering"));
        }
        return;
    }
    FSilentTicks = 0;
    FAwaited = AskForAnswer([this](std::uint64_t Asked) {
        if (FAwaited == Asked)
            FAwaited = 0;
    });
}

void TWebEngineBrowser::ProcessEnded(QWebEnginePage::RenderProcessTerminationStatus Status,
                                     int ExitCode)
{
    const bool endedHung = std::exchange(FEndedHung, false);
    FAwaited = 0;
    FSilentTicks = 0;
    if (FLoadWait != TLoadWait::None) {
        // A new page waited for it: that page goes into a new process.
        FLoadWait = TLoadWait::None;
        FLoadWaitTimer.stop();
        LoadPage();
        return;
    }
    if (FPageURL.isEmpty())
        return;
    PageGone(endedHung
                 ? QStringLiteral("had a page that did not answer for %1 s, whose process was "
                                  "ended")
                       .arg(kSilentTicksOfAHungPage * kWatchEvery.count() / 1000)
                 : QStringLiteral("lost its page, whose process ") +
                       EndedProcess(Status, ExitCode));
}

void TWebEngineBrowser::CheckLoad(const QWebEngineLoadingInfo &Info)
{
    // Only the load of the page given counts: the view refuses every other one, and the web
    // engine ends those as failed too.
    if (Info.status() != QWebEngineLoadingInfo::LoadFailedStatus || Info.url() != FPageURL ||
        Info.errorCode() == kLoadAborted)
        return;
    PageGone(QStringLiteral("could not load its page: %1 (%2)")
                 .arg(Info.errorString())
                 .arg(Info.errorCode()));
}

void TWebEngineBrowser::CheckPageShown()
{
    // Told once the change is over, outside the engine's signal, and only if it still stands
    // then.
    if (!std::exchange(FPageCheckQueued, true))
        QTimer::singleShot(0, this, [this] {
            FPageCheckQueued = false;
            if (FPage == nullptr || FPageURL.isEmpty() || FPage->url().isEmpty())
                return;
            const QUrl shown = FPage->url();
            // Until a page given has come, the one before it may still show, whatever it is.
            if (FLoadStarted && shown.adjusted(kDocument) != FPageURL.adjusted(kDocument))
                PageGone(QStringLiteral("showed %1 in place of its page")
                             .arg(shown.toString(kDocument)));
        });
}

void TWebEngineBrowser::PageGone(const QString &Why)
{
    // Told once, until the owner gives the view a page again.
    if (std::exchange(FLossNoticed, true))
        return;
    FLossWhy = Why;
    FWatchTimer.stop();
    // Never from inside the web engine's signal: the owner loads its page anew from there.
    FTellTimer.start(FPace.WaitFor(TRecoveryPace::TClock::now()));
}

void TWebEngineBrowser::TellLoss()
{
    FPace.Told(TRecoveryPace::TClock::now());
    PageLost(FLossWhy);
}

void TWebEngineBrowser::EvaluateJavaScript(const QString &Script)
{
    page()->runJavaScript(Script);
}

int TWebEngineBrowser::Height() const
{
    return height();
}

void TWebEngineBrowser::StopLoading()
{
    // A view without a page has nothing to stop.
    if (FPage)
        FPage->triggerAction(QWebEnginePage::Stop);
}

void TWebEngineBrowser::showEvent(QShowEvent *event)
{
    page();
    QWebEngineView::showEvent(event);
}

// QWebEngineView tells its page; one that was never shown has none to tell, and making one
// here would start the web engine for nothing.
void TWebEngineBrowser::hideEvent(QHideEvent *event)
{
    if (FPage)
        QWebEngineView::hideEvent(event);
    else
        QWidget::hideEvent(event);
}

void TWebEngineBrowser::closeEvent(QCloseEvent *event)
{
    if (FPage)
        QWebEngineView::closeEvent(event);
    else
        QWidget::closeEvent(event);
}

void TWebEngineBrowser::childEvent(QChildEvent *event)
{
    QWebEngineView::childEvent(event);
    // The web engine opens its colour picker as a dialog of the view, for any frame that asks:
    // it closes as cancelled once it is made.
    if (event->added())
        QMetaObject::invokeMethod(
            this,
            [child = QPointer<QObject>(event->child())] {
                if (auto *dialog = qobject_cast<QDialog *>(child.data()))
                    dialog->reject();
            },
            Qt::QueuedConnection);
}
