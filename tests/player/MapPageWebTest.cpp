#include "EndedLoads.h"
#include "FakeMapServices.h"
#include "LocalServer.h"
#include "MessageBus.h"
#include "PageServer.h"
#include "RequestRedirector.h"
#include "SimpleGateUnit.h"
#include "TestSupport.h"
#include "ViewClicks.h"

#include <QBuffer>
#include <QHash>
#include <QImage>
#include <QStringList>
#include <QTest>
#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>

// The real map pages, served from the resources by the page server, on a real web view
// offscreen. Their tile and geocoder requests go to local stand-ins.

namespace {

// The main window's page-callable methods, each call written down as "Name(text|text)".
class TMapReceiver : public TPageReceiver
{
public:
    QStringList Calls;

    void ScriptLoaded() { Calls << QStringLiteral("ScriptLoaded()"); }
    void MapLoaded() { Calls << QStringLiteral("MapLoaded()"); }
    void MapCenterMoved(const QString &lat, const QString &lon)
    {
        Calls << QStringLiteral("MapCenterMoved(%1|%2)").arg(lat, lon);
    }
    void ZoomChanged(const QString &ZoomLevel) { Calls << QStringLiteral("ZoomChanged(%1)").arg(ZoomLevel); }
    void geocodeError(const QString &Value) { Calls << QStringLiteral("geocodeError(%1)").arg(Value); }

    const TPageMethods &PageMethods() const override
    {
        static const TPageMethods methods{
            PageMethod(QStringLiteral("ScriptLoaded"), &TMapReceiver::ScriptLoaded),
            PageMethod(QStringLiteral("MapLoaded"), &TMapReceiver::MapLoaded),
            PageMethod(QStringLiteral("MapCenterMoved"), &TMapReceiver::MapCenterMoved),
            PageMethod(QStringLiteral("ZoomChanged"), &TMapReceiver::ZoomChanged),
            PageMethod(QStringLiteral("geocodeError"), &TMapReceiver::geocodeError),
        };
        return methods;
    }
};

// A JavaScript string literal as the main window writes one: between apostrophes, with every
// character that could end or change it escaped.
QString JsString(const QString &text)
{
    QString literal = QStringLiteral("'");
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'\'': literal += QStringLiteral("\\'"); break;
        case u'"': literal += QStringLiteral("\\\""); break;
        case u'\\': literal += QStringLiteral("\\\\"); break;
        case u'\n': literal += QStringLiteral("\\n"); break;
        case u'\r': literal += QStringLiteral("\\r"); break;
        case 0x2028: literal += QStringLiteral("\\u2028"); break;
        case 0x2029: literal += QStringLiteral("\\u2029"); break;
        default: literal += c;
        }
    }
    return literal + QLatin1Char('\'');
}

using TGeocoderAnswer = TFakeMapServices::TAnswer;

TGeocoderAnswer Place(const char *lat, const char *lon)
{
    return TFakeMapServices::Place(lat, lon);
}

const char *const OsmTiles = TFakeMapServices::OsmTiles;
const char *const EoxImagery = TFakeMapServices::EoxImagery;
const char *const EoxLabels = TFakeMapServices::EoxLabels;
const char *const GsiStandard = TFakeMapServices::GsiStandard;
const char *const GsiPhoto = TFakeMapServices::GsiPhoto;

// The sources of the tiles shown as the page lists them: sorted, joined by blanks.
QString Sources(QStringList prefixes)
{
    prefixes.sort();
    return prefixes.join(u' ');
}

struct TMapPage
{
    const char *File;
    const char *Language;
    // The tile sources shown for roadmap, satellite and hybrid, as "prefix prefix ..." sorted.
    QString Roadmap, Satellite, Hybrid;
    const char *TileAttribution;
    QString NoPlace, HttpStatus, Unreadable;
};

const TMapPage EnglishPage{
    "GoogleMaps_v4_en.html", "en",
    QLatin1String(OsmTiles), QLatin1String(EoxImagery),
    Sources({QLatin1String(EoxImagery), QLatin1String(EoxLabels)}),
    "OpenStreetMap",
    QStringLiteral("No place found"), QStringLiteral("The geocoder answered HTTP "),
    QStringLiteral("The geocoder answer cannot be read"),
};

const TMapPage JapanesePage{
    "GoogleMaps_v4_jp.html", "ja",
    QLatin1String(GsiStandard), QLatin1String(GsiPhoto),
    Sources({QLatin1String(GsiPhoto), QLatin1String(GsiStandard)}),
    "地理院タイル",
    QStringLiteral("場所が見つかりません"), QStringLiteral("ジオコーダーがエラーを返しました: HTTP "),
    QStringLiteral("ジオコーダーの応答を読み取れません"),
};

// In the page: the distinct sources of the tiles shown, sorted and joined by blanks.
const QString ShownSources = QStringLiteral(
    "Array.from(new Set(Array.from(document.querySelectorAll('img.leaflet-tile-loaded'))"
    ".map(i => i.src.replace(/\\d+\\/\\d+\\/\\d+\\.(png|jpg)$/, ''))))"
    ".sort().join(' ')");

std::string ParamOf(const TLocalServer::TRequest &request, const char *name)
{
    const auto found = request.Params.find(name);
    return found == request.Params.end() ? std::string("(none)") : found->second;
}

void PrintTo(const TMapPage &page, std::ostream *os)
{
    *os << page.File;
}

} // namespace

class MapPageWebTest : public testing::TestWithParam<TMapPage>
{
protected:
    static void SetUpTestSuite()
    {
        Pages = new TPageServer();
        ASSERT_TRUE(Pages->Start());
        Redirector = new TRequestRedirector();
        Services = new TFakeMapServices(*Redirector);
    }

    static void TearDownTestSuite()
    {
        delete Services;
        delete Redirector;
        delete Pages;
    }

    void SetUp() override
    {
        Services->ClearAnswers();
        FSpy = TMessageManager::DefaultManager().SubscribeToMessage(
            [this](const QString &message) { Published << message; });
        Browser = std::make_unique<TWebEngineBrowser>();
        Browser->resize(640, 400);
        Browser->show();
        Gate = std::make_unique<TSimpleGate>(&Receiver, Browser.get(), GateScheme, 0);
        FBlockedBefore = Redirector->Blocked().size();
    }

    void TearDown() override
    {
        // Nothing a page asked for left this machine.
        EXPECT_EQ(Redirector->Blocked().size(), FBlockedBefore) << Redirector->Blocked().join(u' ').toStdString();
        Gate.reset();
        Browser.reset();
        EXPECT_TRUE(PumpUntil([] { return PageEventsInFlight() == 0; }));
        TMessageManager::DefaultManager().Unsubscribe(FSpy);
    }

    static void Answer(const std::string &address, TGeocoderAnswer answer)
    {
        Services->Answer(address, std::move(answer));
    }

    // Loads the page of the test and waits for its map.
    void Open()
    {
        Browser->Navigate(Gate->PageURL(
            Pages->Url(QStringLiteral("/tetravue/") + QLatin1String(GetParam().File)).toString()));
        ASSERT_TRUE(Called(QStringLiteral("MapLoaded()")));
    }

    void Run(const QString &script) { Gate->CallScript(script); }

    testing::AssertionResult Called(const QString &call, int times = 1)
    {
        if (PumpUntil([&] { return Receiver.Calls.count(call) >= times; }))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "calls: " << Receiver.Calls.join(u' ').toStdString();
    }

    // The page's value of Js, as text.
    QString PageValue(const QString &js)
    {
        auto value = std::make_shared<std::optional<QString>>();
        Browser->page()->runJavaScript(js, [value](const QVariant &v) { *value = v.toString(); });
        PumpUntil([&] { return value->has_value(); });
        return value->value_or(QString());
    }

    // Waits until the page's value of Js equals Expected; the last value seen stays in Seen.
    bool PageValueBecomes(const QString &js, const QString &expected)
    {
        return PumpUntil([&] { return (Seen = PageValue(js)) == expected; });
    }

    std::vector<TLocalServer::TRequest> GeocoderRequests() const
    {
        return Services->Server().RequestsTo("/nominatim/search");
    }

    static TPageServer *Pages;
    static TRequestRedirector *Redirector;
    static TFakeMapServices *Services;

    int FSpy = 0;
    qsizetype FBlockedBefore = 0;
    QStringList Published;
    QString Seen;
    TMapReceiver Receiver;
    std::unique_ptr<TWebEngineBrowser> Browser;
    std::unique_ptr<TSimpleGate> Gate;
};

TPageServer *MapPageWebTest::Pages = nullptr;
TRequestRedirector *MapPageWebTest::Redirector = nullptr;
TFakeMapServices *MapPageWebTest::Services = nullptr;

TEST_P(MapPageWebTest, LoadsAndShowsTheRoadmapWithItsAttributions)
{
    Open();
    // The load report went to the gate, which answered it; the map followed.
    ASSERT_GE(Published.size(), 2);
    EXPECT_EQ(Published.mid(0, 2), (QStringList{QStringLiteral("ScriptLoaded_0"), QStringLiteral("MapLoaded_0")}));
    EXPECT_TRUE(Gate->Loaded());
    EXPECT_FALSE(Receiver.Calls.contains(QStringLiteral("ScriptLoaded()")));

    EXPECT_TRUE(PageValueBecomes(ShownSources, GetParam().Roadmap)) << Seen.toStdString();
    EXPECT_TRUE(PageValueBecomes(
        QStringLiteral("document.getElementById('map').getBoundingClientRect().width === innerWidth && "
                       "document.getElementById('map').getBoundingClientRect().height === innerHeight && "
                       "innerWidth > 0 ? 'fills' : 'not'"),
        QStringLiteral("fills")));
    Seen = PageValue(QStringLiteral("document.querySelector('.leaflet-control-attribution').textContent"));
    EXPECT_TRUE(Seen.contains(QString::fromUtf8(GetParam().TileAttribution))) << Seen.toStdString();
    EXPECT_TRUE(Seen.contains(QStringLiteral("Nominatim"))) << Seen.toStdString();

    // The page reports changes only, not the view it starts with: the application restores its
    // own. The first event after the load is the one a script caused.
    Run(QStringLiteral("setZoomLevel(7)"));
    ASSERT_TRUE(Called(QStringLiteral("ZoomChanged(7)")));
    EXPECT_EQ(Published.at(2), QStringLiteral("ZoomChanged(7)_0"));
}

TEST_P(MapPageWebTest, MapTypeSwitchesTheTileSources)
{
    Open();
    const struct
    {
        const char *Type;
        QString Sources;
    } rows[] = {
        {"satellite", GetParam().Satellite},
        {"hybrid", GetParam().Hybrid},
        {"roadmap", GetParam().Roadmap},
        {"hybrid", GetParam().Hybrid},
        {"terrain", GetParam().Hybrid}, // unknown: the map stays as it is
        {"satellite", GetParam().Satellite},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Type);
        Run(QStringLiteral("changeMapType(%1)").arg(JsString(QLatin1String(row.Type))));
        EXPECT_TRUE(PageValueBecomes(ShownSources, row.Sources)) << Seen.toStdString();
    }
    for (const QString &source : GetParam().Hybrid.split(u' ')) {
        SCOPED_TRACE(source.toStdString());
        EXPECT_FALSE(Redirector->Requests().filter(source).isEmpty());
    }
}

TEST_P(MapPageWebTest, CentreAndZoomScriptsMoveTheMapAndAreReported)
{
    Open();
    const struct
    {
        const char *Script;
        const char *Event; // what the page reports; the script's effect
    } rows[] = {
        {"setCenterLatLng(35.6894989013672,139.691703796387)", "MapCenterMoved(35.6894989013672|139.691703796387)"},
        {"setZoomLevel(12)", "ZoomChanged(12)"},
        {"setCenterLatLng(-33.8688,151.2093)", "MapCenterMoved(-33.8688|151.2093)"},
        {"setZoomLevel(25)", "ZoomChanged(18)"},
        {"setZoomLevel(3)", "ZoomChanged(3)"},
        {"setCenterLatLng(10,200)", "MapCenterMoved(10|-160)"},
        {"setCenterLatLng('51.5','-0.12')", "MapCenterMoved(51.5|-0.12)"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Script);
        Run(QLatin1String(row.Script));
        EXPECT_TRUE(Called(QLatin1String(row.Event)));
    }
    // The tiles follow the zoom level.
    Run(QStringLiteral("setZoomLevel(12)"));
    ASSERT_TRUE(Called(QStringLiteral("ZoomChanged(12)"), 2));
    EXPECT_TRUE(PageValueBecomes(
        QStringLiteral("Array.from(document.querySelectorAll('img.leaflet-tile-loaded')).some(i => /\\/12\\/\\d+\\/\\d+\\./.test(i.src)) ? 'z12' : ''"),
        QStringLiteral("z12")));

    // Values a map cannot take change nothing and report nothing.
    const qsizetype mark = Published.size();
    for (const char *script : {"setCenterLatLng(95,0)", "setCenterLatLng('north','east')", "setZoomLevel('near')",
                               "setCenterLatLng(1/0,0)"})
        Run(QLatin1String(script));
    Run(QStringLiteral("setZoomLevel(9)"));
    ASSERT_TRUE(Called(QStringLiteral("ZoomChanged(9)")));
    // The centre's echo of the zoom to 12 may still come in between on a busy machine.
    QStringList after = Published.mid(mark);
    after.removeAll(QStringLiteral("MapCenterMoved(51.5,-0.12)_0"));
    ASSERT_FALSE(after.isEmpty());
    EXPECT_EQ(after.first(), QStringLiteral("ZoomChanged(9)_0"));
}

TEST_P(MapPageWebTest, BurstOfMovesEndsAtTheLastPlace)
{
    Open();
    // Far more moves than Chromium lets a page navigate in ten seconds: the page reports the
    // latest state, which must arrive.
    Browser->page()->runJavaScript(QStringLiteral(
        "let i = 0;"
        "const moving = setInterval(() => {"
        "    ++i;"
        "    setCenterLatLng(i / 10, i / 5);"
        "    if (i === 300) clearInterval(moving);"
        "}, 5);"));
    EXPECT_TRUE(Called(QStringLiteral("MapCenterMoved(30|60)")));
    Run(QStringLiteral("setZoomLevel(4)"));
    EXPECT_TRUE(Called(QStringLiteral("ZoomChanged(4)")));
}

TEST_P(MapPageWebTest, AddressReachesTheGeocoderUnchangedAndCentresTheMap)
{
    Open();
    const QString address = QStringLiteral("O'Brien's \"Pub\" \\ 1 Rue d'Été, 東京都 \u2028 (x) & y+z=%41");
    Answer(address.toStdString(), Place("35.6812", "139.7671"));
    Run(QStringLiteral("setCenterByAddress(%1)").arg(JsString(address)));
    ASSERT_TRUE(Called(QStringLiteral("MapCenterMoved(35.6812|139.7671)")));

    const auto requests = GeocoderRequests();
    ASSERT_FALSE(requests.empty());
    const auto &request = requests.back();
    EXPECT_EQ(QString::fromStdString(ParamOf(request, "q")), address);
    EXPECT_EQ(ParamOf(request, "format"), "json");
    EXPECT_EQ(ParamOf(request, "accept-language"), GetParam().Language);
    // The page names the application to the geocoder through its full address.
    const auto referer = request.Headers.find("Referer");
    ASSERT_NE(referer, request.Headers.end());
    EXPECT_NE(referer->second.find(std::string("/tetravue/") + GetParam().File), std::string::npos)
        << referer->second;
}

TEST_P(MapPageWebTest, FailedGeocodeReportsItsTextInThePageLanguage)
{
    Open();
    Answer("nowhere", {200, "[]"});
    Answer("broken", {500, "oops"});
    Answer("garbled", {200, "<html>"});
    Answer("pointless", {200, R"([{"lat":"north","lon":"east"}])"});
    const struct
    {
        const char *Address;
        QString Text;
    } rows[] = {
        {"nowhere", GetParam().NoPlace},
        {"broken", GetParam().HttpStatus + QStringLiteral("500")},
        {"garbled", GetParam().Unreadable},
        {"pointless", GetParam().Unreadable},
        {"   ", GetParam().NoPlace},
        {"nowhere", GetParam().NoPlace},
    };
    // The same text twice in a row ("garbled", "pointless"; "   ", "nowhere") is reported
    // twice: the page waits until the application would no longer take it for a repeat.
    QHash<QString, int> reported;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Address);
        Run(QStringLiteral("setCenterByAddress(%1)").arg(JsString(QLatin1String(row.Address))));
        EXPECT_TRUE(Called(QStringLiteral("geocodeError(%1)").arg(row.Text), ++reported[row.Text]));
    }
    EXPECT_TRUE(Receiver.Calls.filter(QStringLiteral("MapCenterMoved")).isEmpty());
}

TEST_P(MapPageWebTest, GeocoderIsAskedAtMostOnceASecond)
{
    Open();
    // The first request travels late: the geocoder sees the gap from its arrival.
    TGeocoderAnswer late = Place("1", "1");
    late.Travel = std::chrono::milliseconds(600);
    Answer("first", late);
    Answer("second", Place("2", "2"));
    Answer("third", Place("3", "3"));
    const qsizetype before = qsizetype(GeocoderRequests().size());
    Run(QStringLiteral("setCenterByAddress('first'); setCenterByAddress('second'); setCenterByAddress('third')"));
    ASSERT_TRUE(Called(QStringLiteral("MapCenterMoved(3|3)")));
    Run(QStringLiteral("setCenterByAddress('second')"));
    ASSERT_TRUE(Called(QStringLiteral("MapCenterMoved(2|2)")));

    auto requests = GeocoderRequests();
    requests.erase(requests.begin(), requests.begin() + before);
    // An address that waits is replaced by a newer one: the user gets the last one asked for.
    std::vector<std::string> asked;
    for (const auto &request : requests)
        asked.push_back(ParamOf(request, "q"));
    EXPECT_EQ(asked, (std::vector<std::string>{"first", "third", "second"}));
    for (size_t i = 1; i < requests.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(requests[i].Time - requests[i - 1].Time, std::chrono::milliseconds(1000));
    }
}

// A link of the page, an attribution's, never takes the map's place: as the page has it, it
// opens nowhere; without its target, the view refuses it.
TEST_P(MapPageWebTest, ALinkOfThePageLeavesTheMapInPlace)
{
    Open();
    const QString page = Browser->url().toString();
    PageValue(QStringLiteral(
        "addEventListener('click', e => clicked.push(e.target.href), true);"
        "addEventListener('mousemove', () => { window.pointed = 'moved'; }, true);"
        "addEventListener('mousedown', () => { window.pointed = 'pressed'; }, true); ''"));
    struct Row
    {
        const char *name;
        const char *change; // what changes the link first
        bool navigates;
        int zoom; // a zoom level the page then reports
    };
    const Row rows[] = {
        {"as the page has it", "", false, 9},
        {"without its target", "link.removeAttribute('target');", true, 10},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The last link of the attributions: its address and its middle.
        const QStringList link =
            PageValue(QStringLiteral("(() => {"
                                     "    const link = Array.from(document.querySelectorAll("
                                     "        '.leaflet-control-attribution a')).pop();"
                                     "    %1"
                                     "    window.clicked = [];"
                                     "    window.pointed = '';"
                                     "    const r = link.getBoundingClientRect();"
                                     "    return [link.href, Math.round(r.left + r.width / 2),"
                                     "            Math.round(r.top + r.height / 2)].join(' ');"
                                     "})()")
                          .arg(QLatin1String(row.change)))
                .split(u' ');
        ASSERT_EQ(link.size(), 3);
        const TEndedLoads ended(Browser->page());
        ASSERT_TRUE(
            ClickInView(Browser->focusProxy(), QPoint(link[1].toInt(), link[2].toInt()),
                        [this] { return PageValue(QStringLiteral("String(window.pointed)")); }));
        EXPECT_TRUE(PageValueBecomes(QStringLiteral("clicked.join(' ')"), link[0]))
            << Seen.toStdString();
        if (row.navigates) {
            EXPECT_TRUE(PumpUntil([&] { return !ended.URLs.isEmpty(); }));
        }
        EXPECT_EQ(Browser->url().toString(), page) << ended.URLs.join(u' ').toStdString();
        Run(QStringLiteral("setZoomLevel(%1)").arg(row.zoom));
        EXPECT_TRUE(Called(QStringLiteral("ZoomChanged(%1)").arg(row.zoom)));
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, MapPageWebTest, testing::Values(EnglishPage, JapanesePage),
                         [](const testing::TestParamInfo<TMapPage> &info) {
                             return std::string(info.param.Language == std::string("en") ? "English" : "Japanese");
                         });
