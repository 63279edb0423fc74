// The "Map" tab of the main window: the map page behind a page gate, its controls, and the
// saving and restoring of the map's centre and zoom.

#include "MainFormUnit.h"

#include "CommonUnit.h"
#include "Dialogs.h"
#include "Globals.h"
#include "OptionsUnit.h"
#include "PageServer.h"
#include "SimpleGateUnit.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>

#include <stdexcept>

namespace {

// The map services' usage policies (tiles, geocoder) ask every application to identify itself;
// a page cannot set its User-Agent, so the map's web view does it for every request that leaves
// the page server.
class TMapServiceIdentity : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        if (info.requestUrl().host() != QLatin1String("localhost"))
            info.setHttpHeader("User-Agent", "Tetravue/" TETRAVUE_VERSION " (desktop video and map viewer)");
    }
};

// Coordinates travel with a full stop as the decimal separator, whatever the locale; what is no
// finite number (nan, inf) is refused like any text that does not parse.
float Coordinate(const QString &text)
{
    float value = 0;
    if (!TryStrToSingle(text, value, QLocale::c()))
        throw std::invalid_argument(
            QStringLiteral("'%1' is not a valid floating point value").arg(text).toStdString());
    return value;
}

} // namespace

// A JavaScript string literal between apostrophes: whatever would end or change it is escaped,
// so any text reaches the page as itself.
QString JavaScriptString(const QString &text)
{
    QString literal = QStringLiteral("'");
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\'':
            literal += QStringLiteral("\\'");
            break;
        case '"':
            literal += QStringLiteral("\\\"");
            break;
        case '\\':
            literal += QStringLiteral("\\\\");
            break;
        case '\n':
            literal += QStringLiteral("\\n");
            break;
        case '\r':
            literal += QStringLiteral("\\r");
            break;
        case 0x2028:
            literal += QStringLiteral("\\u2028");
            break;
        case 0x2029:
            literal += QStringLiteral("\\u2029");
            break;
        default:
            literal += c;
        }
    }
    return literal + QLatin1Char('\'');
}

void TMainForm::SetupMapHandlers()
{
    connect(TabControl1, &QTabWidget::currentChanged, this, &TMainForm::TabControl1Change);
    connect(ClearEditButton2, &QAbstractButton::clicked, this, &TMainForm::ClearEditButton2Click);
    connect(SpeedButton3, &QAbstractButton::clicked, this, &TMainForm::SpeedButton3Click);
    // The drop-down's closing is what sends the map type.
    ComboBox1->view()->window()->installEventFilter(this);
}

const TPageMethods &TMainForm::PageMethods() const
{
    static const TPageMethods methods{
        PageMethod(QStringLiteral("ScriptLoaded"), &TMainForm::ScriptLoaded),
        PageMethod(QStringLiteral("MapLoaded"), &TMainForm::MapLoaded),
        PageMethod(QStringLiteral("MapCenterMoved"), &TMainForm::MapCenterMoved),
        PageMethod(QStringLiteral("ZoomChanged"), &TMainForm::ZoomChanged),
        PageMethod(QStringLiteral("geocodeError"), &TMainForm::geocodeError),
    };
    return methods;
}

void TMainForm::TabControl1Change()
{
    if (TabControl1->currentWidget() == TabItem6 && !FMapsInited) {
        FMapsInited = true;
        InitMaps();
    }
}

void TMainForm::InitMaps()
{
    WebBrowser1->page()->setUrlRequestInterceptor(new TMapServiceIdentity(WebBrowser1));
    WebBrowser1->SetOnPageLost(this, [this](const QString &Why) { MapPageLost(Why); });
    LoadMapPage(false);
    FMapsInited = true;
}

void TMainForm::LoadMapPage(bool Reloading)
{
    FMapLoaded = false;
    FMapReloading = Reloading;
    FSimpleGate.reset();
    FSimpleGate = std::make_unique<TSimpleGate>(this, WebBrowser1, GateScheme, 0);
    const bool japanese = Options && Options->General() && Options->General()->IsJapaneseMode();
    WebBrowser1->Navigate(FSimpleGate->PageURL(japanese ? MapPageURLJp : MapPageURLEn));
}

// The map page is gone (blanked by a frame, its process dead or hung, its load failed): a new
// one goes where the boxes say the map was, so they stay true.
void TMainForm::MapPageLost(const QString &Why)
{
    if (IsClosing)
        return;
    LogError(QStringLiteral("TMainForm.MapPageLost"),
             QStringLiteral("the map %1; its page is loaded anew").arg(Why));
    LoadMapPage(true);
}

void TMainForm::ComboBox1ClosePopup()
{
    const int index = ComboBox1->currentIndex();
    if (index == int(FMapType) || !FMapLoaded || index < 0 || index > int(mtHybrid))
        return;
    FMapType = static_cast<TMapType>(index);
    FSimpleGate->CallScript(QStringLiteral("changeMapType(") + JavaScriptString(ComboBox1->currentText()) +
                            QLatin1Char(')'));
}

void TMainForm::ClearEditButton2Click()
{
    Edit2->setText(QString());
}

void TMainForm::SpeedButton3Click()
{
    if (FMapLoaded && !Edit2->text().isEmpty())
        FSimpleGate->CallScript(QStringLiteral("setCenterByAddress(") + JavaScriptString(Edit2->text()) +
                                QLatin1Char(')'));
}

void TMainForm::ScriptLoaded()
{
}

void TMainForm::MapLoaded()
{
    FMapLoaded = true;
    if (std::exchange(FMapReloading, false)) {
        float latitude = 0;
        float longitude = 0;
        bool zoomRead = false;
        const int zoom = Edit5->text().toInt(&zoomRead, 10);
        if (TryStrToSingle(Edit3->text(), latitude, QLocale::c()) &&
            TryStrToSingle(Edit4->text(), longitude, QLocale::c()))
            ShowMapPlace(latitude, longitude, zoomRead ? zoom : 0);
        if (FMapType != mtRoadmap)
            FSimpleGate->CallScript(QStringLiteral("changeMapType(") +
                                    JavaScriptString(ComboBox1->currentText()) + QLatin1Char(')'));
        return;
    }
    if (Options == nullptr || Options->General() == nullptr || !Options->General()->SaveMapInfo())
        return;
    const TOptionsNonUI *nonUI = Options->NonUI();
    const float latitude = nonUI->MapLatitude();
    const float longitude = nonUI->MapLongigude();
    const int zoom = nonUI->MapZoomLevel();
    Edit3->setText(QString::number(double(latitude), 'g', 15));
    Edit4->setText(QString::number(double(longitude), 'g', 15));
    Edit5->setText(QString::number(zoom));
    ShowMapPlace(latitude, longitude, zoom);
}

void TMainForm::ShowMapPlace(float Latitude, float Longitude, int Zoom)
{
    if (Latitude == 0 && Longitude == 0)
        return;
    FSimpleGate->CallScript(QStringLiteral("setCenterLatLng(") +
                            QString::number(double(Latitude), 'g', 15) + QLatin1Char(',') +
                            QString::number(double(Longitude), 'g', 15) + QLatin1Char(')'));
    if (Zoom > 0)
        FSimpleGate->CallScript(QStringLiteral("setZoomLevel(") + QString::number(Zoom) +
                                QLatin1Char(')'));
}

void TMainForm::MapCenterMoved(const QString &lat, const QString &lon)
{
    if (!lat.isEmpty())
        Edit3->setText(lat);
    if (!lon.isEmpty())
        Edit4->setText(lon);
}

void TMainForm::ZoomChanged(const QString &ZoomLevel)
{
    Edit5->setText(ZoomLevel);
}

void TMainForm::geocodeError(const QString &Value)
{
    ShowMessage(QStringLiteral("geocode error: ") + Value);
}

void TMainForm::SaveMapInfo()
{
    try {
        TOptionsNonUI *nonUI = Options->NonUI();
        nonUI->SetMapLatitude(Coordinate(Edit3->text()));
        nonUI->SetMapLongigude(Coordinate(Edit4->text()));
        bool ok = false;
        const int zoom = Edit5->text().toInt(&ok, 10);
        if (!ok)
            throw std::invalid_argument(QStringLiteral("'%1' is not a valid integer value").arg(Edit5->text()).toStdString());
        nonUI->SetMapZoomLevel(zoom);
    } catch (const std::exception &e) {
        LogError(QStringLiteral("TMainForm.SaveMapInfo"), QString::fromUtf8(e.what()));
    }
}
