#pragma once

// Records the loads of a page that end while it lives (done, failed, or refused by the view),
// other than the page's calls to the gate: what a test waits for once something has tried to
// take the page's place.

#include "WebBrowser.h"

#include <QObject>
#include <QStringList>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>

class TEndedLoads
{
public:
    explicit TEndedLoads(QWebEnginePage *Page)
        : FConnection(QObject::connect(
              Page, &QWebEnginePage::loadingChanged, [this](const QWebEngineLoadingInfo &info) {
                  if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus &&
                      info.url().scheme() != GateScheme)
                      URLs << info.url().toString();
              }))
    {}
    ~TEndedLoads() { QObject::disconnect(FConnection); }
    TEndedLoads(const TEndedLoads &) = delete;
    TEndedLoads &operator=(const TEndedLoads &) = delete;

    QStringList URLs;

private:
    QMetaObject::Connection FConnection;
};
