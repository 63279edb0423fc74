#pragma once

// The three option groups and the option store.

#include "OptionsBaseUnit.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QToolButton>

#include <memory>

// Section "NonUI": window positions, map view, the players' ids and volumes, a debug flag.
class TOptionsNonUI : public TOptionsItemList
{
public:
    TOptionsNonUI(TMemIniFile *Ini, QWidget *Parent, TNotifyEvent AOnChange);

    bool IsDebug() const { return GetBoolean(0); }
    void SetIsDebug(bool v) { SetBoolean(0, v); }
    std::int32_t MainFormLeft() const { return GetInteger(1); }
    void SetMainFormLeft(std::int32_t v) { SetInteger(1, v); }
    std::int32_t MainFormTop() const { return GetInteger(2); }
    void SetMainFormTop(std::int32_t v) { SetInteger(2, v); }
    std::int32_t YoutubeFormFormLeft() const { return GetInteger(3); }
    void SetYoutubeFormFormLeft(std::int32_t v) { SetInteger(3, v); }
    std::int32_t YoutubeFormFormTop() const { return GetInteger(4); }
    void SetYoutubeFormFormTop(std::int32_t v) { SetInteger(4, v); }
    float MapLatitude() const { return GetSingle(5); }
    void SetMapLatitude(float v) { SetSingle(5, v); }
    float MapLongigude() const { return GetSingle(6); }
    void SetMapLongigude(float v) { SetSingle(6, v); }
    std::int32_t MapZoomLevel() const { return GetInteger(7); }
    void SetMapZoomLevel(std::int32_t v) { SetInteger(7, v); }
    // Players are numbered 1 to 4.
    QString PlayerVideoID(int player) const { return GetString(6 + 2 * player); }
    void SetPlayerVideoID(int player, const QString &v) { SetString(6 + 2 * player, v); }
    std::int32_t PlayerVolume(int player) const { return GetInteger(7 + 2 * player); }
    void SetPlayerVolume(int player, std::int32_t v) { SetInteger(7 + 2 * player, v); }
};

// Section "General": desktop, local-time clock and map settings.
class TOptionsGeneral : public TOptionsItemList
{
public:
    TOptionsGeneral(TMemIniFile *Ini, QWidget *Parent, TNotifyEvent AOnChange);

    bool BackupDesktop() const { return GetBoolean(1); }
    void SetBackupDesktop(bool v) { SetBoolean(1, v); }
    std::int32_t WindowSize() const { return GetInteger(2); }
    void SetWindowSize(std::int32_t v) { SetInteger(2, v); }
    bool ShowLocalTime() const { return GetBoolean(4); }
    void SetShowLocalTime(bool v) { SetBoolean(4, v); }
    QString TiemZoneOffset() const { return GetString(5); }
    void SetTiemZoneOffset(const QString &v) { SetString(5, v); }
    std::int32_t ClockPosition() const { return GetInteger(6); }
    void SetClockPosition(std::int32_t v) { SetInteger(6, v); }
    TAlphaColor ClockBackColor() const { return GetColor(7); }
    void SetClockBackColor(TAlphaColor v) { SetColor(7, v); }
    bool IsJapaneseMode() const { return GetBoolean(9); }
    void SetIsJapaneseMode(bool v) { SetBoolean(9, v); }
    bool SaveMapInfo() const { return GetBoolean(10); }
    void SetSaveMapInfo(bool v) { SetBoolean(10, v); }
};

// Section "BasicConnection": request headers and time-outs. The search thread reads these.
class TOptionsConnection : public TOptionsItemList
{
public:
    TOptionsConnection(TMemIniFile *Ini, QWidget *Parent, TNotifyEvent AOnChange);

    QString Accept() const { return GetString(0); }
    void SetAccept(const QString &v) { SetString(0, v); }
    QString AcceptEncoding() const { return GetString(1); }
    void SetAcceptEncoding(const QString &v) { SetString(1, v); }
    QString AcceptLanguage() const { return GetString(2); }
    void SetAcceptLanguage(const QString &v) { SetString(2, v); }
    QString ContentType() const { return GetString(3); }
    void SetContentType(const QString &v) { SetString(3, v); }
    QString Referer() const { return GetString(4); }
    void SetReferer(const QString &v) { SetString(4, v); }
    QString UserAgent() const { return GetString(5); }
    void SetUserAgent(const QString &v) { SetString(5, v); }
    QString AcceptCharSet() const { return GetString(6); }
    void SetAcceptCharSet(const QString &v) { SetString(6, v); }
    std::int32_t ConnectionTimeout() const { return GetInteger(7); }
    void SetConnectionTimeout(std::int32_t v) { SetInteger(7, v); }
    std::int32_t ReadTimeout() const { return GetInteger(8); }
    void SetReadTimeout(std::int32_t v) { SetInteger(8, v); }
};

// The option store: the options file "Tetravue.ini" in the support folder and the three groups.
// The Settings page half drives the same object: one menu button per group with a page
// ("General", "Connection") in MenuBase, that group's rows in ControlParent (a QScrollArea, or
// any widget), and the Apply, Cancel and Default buttons. A change in a row is held there until
// Apply stores it and flushes the file, or Cancel shows the stored values again; Default shows
// the defaults without storing them. Null page widgets give a store without a page.
class TOptions
{
public:
    TOptions(QWidget *ControlParent, QWidget *MenuBase, QAbstractButton *ApplyButton,
             QAbstractButton *CancelButton, QAbstractButton *DefaultButton);
    virtual ~TOptions();

    TOptions(const TOptions &) = delete;
    TOptions &operator=(const TOptions &) = delete;

    TOptionsNonUI *NonUI() const { return FOptionsNonUI; }
    TOptionsGeneral *General() const { return FOptionsGeneral; }
    TOptionsConnection *Connection() const { return FOptionsConnection; }
    bool Debug() const { return FDebug; }
    const QString &IniFilePath() const { return FIniFilePath; }

    // Writes every option into the INI text and flushes the file. Throws EIniFileError when
    // the file cannot be written; the caller shows it.
    void WriteAll();
    // Frees the groups, whose items write themselves, and flushes the file a last time; throws
    // EIniFileError when it cannot be written. Only the destructor may follow, which does this
    // itself, logging a failure, when nobody did.
    void Close();
    void ClearAll();
    void CleanAll();

    // The Settings page. The three buttons, the menu buttons and the rows call these.
    void MenuButtonClick(QAbstractButton *button);
    // Shows the first group with a page, as if its menu button had been clicked.
    void FirstButtonClick();
    void ApplyButtonClick();
    void CancelButtonClick();
    void DefaultButtonClick();
    // The change event handed to every item: a row holds a change not yet stored.
    void ItemChanged(void *sender);

    // The group whose rows are shown, null until a menu button is first clicked.
    TOptionsItemList *CurrentItemList() const { return FCurrentItemList; }
    QList<QToolButton *> MenuButtons() const;

protected:
    void Flush();
    void AddMenuButton(const QString &caption, int groupNumber);
    // Apply and Cancel enabled together; the menu bar enabled or not.
    void SetPageButtons(bool pending, bool menuEnabled);

    QString FIniFilePath;
    std::unique_ptr<TMemIniFile> FIni;
    QWidget *FControlParent = nullptr;
    QPointer<QAbstractButton> FApplyButton;
    QPointer<QAbstractButton> FCancelButton;
    QPointer<QAbstractButton> FDefaultButton;
    QPointer<QWidget> FMenuBase;
    std::vector<QPointer<QToolButton>> FButtonList;
    QPointer<QToolButton> FFirstButton;
    // The context of every connection to the page's widgets; gone first when the store goes.
    std::unique_ptr<QObject> FConnections;
    std::vector<std::unique_ptr<TOptionsItemList>> FClassList;
    TOptionsItemList *FCurrentItemList = nullptr;
    TOptionsNonUI *FOptionsNonUI = nullptr;
    TOptionsGeneral *FOptionsGeneral = nullptr;
    TOptionsConnection *FOptionsConnection = nullptr;
    bool FDebug = false;
    bool FClosed = false;
};
