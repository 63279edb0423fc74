#include "WebBrowser.h"

#include "CommonUnit.h"

#include <QCoreApplication>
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

void TWebBrowser::SetOnShouldStartLoadWithRequest(const void *Owner, TShouldStartLoadEvent Event)
{
    FOnShouldStartLoadWithRequest = std::move(Event);
    FHookOwner = FOnShouldStartLoadWithRequest ? Owner : nullptr;
}

void TWebBrowser::ClearOnShouldStartLoadWithRequest(const void *Owner)
{
    if (FHookOwner != Owner)
        return;
    FOnShouldStartLoadWithRequest = nullptr;
    FHookOwner = nullptr;
}

bool TWebBrowser::ShouldStartLoad(const QString &URL, bool MainFrame)
{
    if (!FOnShouldStartLoadWithRequest)
        return true;
    // A copy: the hook may replace or clear itself (a gate destroyed by what it calls).
    const TShouldStartLoadEvent hook = FOnShouldStartLoadWithRequest;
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
        if (isMainFrame && url.scheme() != GateScheme && OriginOf(url) != FBrowser->FPageOrigin)
            return false;
        // The program never goes back or forward: an earlier page of the view belongs to a
        // gate that is gone, and any frame may ask for it.
        if (isMainFrame && type == NavigationTypeBackForward)
            return false;
        return FBrowser->ShouldStartLoad(url.toString(QUrl::FullyEncoded), isMainFrame);
    }

private:
    TWebEngineBrowser *FBrowser;
};

TWebEngineBrowser::TWebEngineBrowser(QWidget *parent) : QWebEngineView(parent) {}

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
    self->setPage(FPage);
    return FPage;
}

void TWebEngineBrowser::Navigate(const QString &URL)
{
    const QUrl url(URL);
    FPageOrigin = OriginOf(url);
    page()->load(url);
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
