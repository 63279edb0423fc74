#pragma once

// A web view without a web engine: it records what it is asked to do, and a test plays the
// page's navigations through it.

#include "SimpleGateUnit.h"
#include "WebBrowser.h"

#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

class TFakeWebBrowser : public TWebBrowser
{
public:
    // One navigation of the page, as the engine would report it; answers whether it went on.
    bool PageNavigates(const QString &URL, bool MainFrame = true)
    {
        return ShouldStartLoad(URL, MainFrame);
    }
    // One navigation of the page's own scripts: URL with the key that the query of the address
    // last navigated to holds, as pages/tetravue/gate.js sends it.
    bool PageSends(const QString &URL, bool MainFrame = true)
    {
        return PageNavigates(URL + QLatin1Char('#') + PageKey(), MainFrame);
    }
    // The page gone (replaced by what the view could not refuse, its process ended, ...), Why
    // saying how.
    void LosePage(const QString &Why) { PageLost(Why); }
    QString PageKey() const
    {
        return Navigations.isEmpty()
                   ? QString()
                   : QUrlQuery(QUrl(Navigations.last())).queryItemValue(PageKeyItem);
    }

    void Navigate(const QString &URL) override { Navigations << URL; }
    void EvaluateJavaScript(const QString &Script) override { Scripts << Script; }
    int Height() const override { return 360; }

    QStringList Navigations;
    QStringList Scripts;
    int StopsOutsideHook = 0;

protected:
    void StopLoading() override { ++StopsOutsideHook; }
};
