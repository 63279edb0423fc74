#include "WebBrowser.h"

#include "CommonUnit.h"

#include <QCoreApplication>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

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

// --- TWebBrowser ------------------------------------------------------------

TWebBrowser::~TWebBrowser() = default;

void TWebBrowser::Stop()
{
    if (FInHook)
        FStopRequested = true;
    else
        StopLoading();
}

void TWebBrowser::PageLost(const QString &URL)
{
    // The owner navigates anew, and may set or clear its handler while it does.
    const TPageLostEvent event = FOnPageLost.Event();
    if (!event)
        return;
    try {
        event(URL);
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

// --- TWebEngineBrowser -------------------------------------------------------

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
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        // Nothing loads into a view that is being destroyed.
        if (FBrowser == nullptr)
            return false;
        // The main frame loads only what Navigate asked for, once. A frame of another site can
        // send the whole page to any address of the page's own origin without a click, and the
        // page without its key, or with a forged one, answers nobody; an earlier page of the
        // view belongs to a gate that is gone.
        if (isMainFrame && url.scheme() != GateScheme) {
            if (!FBrowser->FLoadAllowed || type == NavigationTypeBackForward ||
                url != FBrowser->FPageURL)
                return false;
            FBrowser->FLoadAllowed = false;
        }
        return FBrowser->ShouldStartLoad(url.toString(QUrl::FullyEncoded), isMainFrame);
    }

private:
    TWebEngineBrowser *FBrowser;
};

TWebEngineBrowser::TWebEngineBrowser(QWidget *parent) : QWebEngineView(parent)
{
    // Its items (reload, back, save, open a link elsewhere) would take the page away from its
    // gate or do nothing. A page's own scripts may still show menus of their own.
    setContextMenuPolicy(Qt::NoContextMenu);
}

TWebEngineBrowser::~TWebEngineBrowser()
{
    if (FPage)
        FPage->Detach();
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
    connect(FPage, &QWebEnginePage::urlChanged, self, &TWebEngineBrowser::CheckPageShown);
    connect(FPage, &QWebEnginePage::loadFinished, self, &TWebEngineBrowser::CheckPageShown);
    self->setPage(FPage);
    return FPage;
}

void TWebEngineBrowser::Navigate(const QString &URL)
{
    FPageURL = QUrl(URL);
    FLoadAllowed = true;
    page()->load(FPageURL);
}

namespace {

// The page may change its own address within its document (the gate's key leaves it at once),
// but never to another document: what has another scheme, host, port or path is not the page.
constexpr auto kDocument = QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo;

} // namespace

void TWebEngineBrowser::CheckPageShown()
{
    // Told once the change is over, outside the engine's signal, and only if it still stands
    // then: the owner loads its page anew from there. A loss is told once, until the view has
    // shown its page again.
    if (!std::exchange(FPageCheckQueued, true))
        QTimer::singleShot(0, this, [this] {
            FPageCheckQueued = false;
            if (FPage == nullptr || FPageURL.isEmpty() || FPage->url().isEmpty())
                return;
            const QUrl shown = FPage->url();
            if (shown.adjusted(kDocument) == FPageURL.adjusted(kDocument))
                FPageLossTold = false;
            else if (!std::exchange(FPageLossTold, true))
                PageLost(shown.toString(kDocument));
        });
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
