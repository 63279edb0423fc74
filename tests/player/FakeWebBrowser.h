#pragma once

// A web view without a web engine: it records what it is asked to do, and a test plays the
// page's navigations through it.

#include "WebBrowser.h"

#include <QStringList>

class TFakeWebBrowser : public TWebBrowser
{
public:
    // One navigation of the page, as the engine would report it; answers whether it went on.
    bool PageNavigates(const QString &URL, bool MainFrame = true)
    {
        return ShouldStartLoad(URL, MainFrame);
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
