/*
 * Defines three option groups from fixed definition lines, and TOptions, which owns the INI store,
 * the groups and the Settings page's menu, Apply, Cancel and Default buttons. Construction loads
 * the INI file, builds the groups in the order NonUI, General, Connection, and gives only the last
 * two a menu button tagged with the group's index in FClassList. A menu click frees the shown
 * group's rows and builds the chosen group's rows. A row edit enables Apply and Cancel and locks
 * the menu until one of them is pressed. Apply takes the rows into values, writes them to the INI
 * text and flushes the file. Close runs once, dropping handlers, buttons and groups before the
 * last flush.
 */
#include "OptionsUnit.h"

#include "AppHooks.h"
#include "CommonUnit.h"
#include "Dialogs.h"
#include "Globals.h"
#include "Guard.h"
#include "IniFile.h"

#include <QFile>

namespace {

// The option definition lines: section, key, type, default, caption, hint, list or range.
// In a default "\t" stands for a comma; in the last field "\n" does.
const char *const kNonUILines[] = {
    R"(NonUI,IsDebug,itBoolean,0,IsDebug,IsDebug,)",
    R"(NonUI,MainFormLeft,itInteger,0,MainForm Left,MainForm Left position,-10000\n20000\n50)",
    R"(NonUI,MainFormTop,itInteger,0,MainForm Top,Form MainTop position,-10000\n20000\n50)",
    R"(NonUI,YoutubeFormLeft,itInteger,200,YoutubeForm Left,YoutubeForm Left position,-10000\n20000\n50)",
    R"(NonUI,YoutubeFormTop,itInteger,100,YoutubeForm Top,YoutubeForm Top position,-10000\n20000\n50)",
    R"(NonUI,MapLatitude,itSingle,0,MapLatitude,MapLatitude,)",
    R"(NonUI,MapLongigude,itSingle,0,MapLongigude,MapLongigude,)",
    R"(NonUI,MapZommLevel,itInteger,0,MapZommLevel,MapZommLevel,)",
    R"(NonUI,Player1_VideoID,itString,,Player1_VideoID,Player1_VideoID,)",
    R"(NonUI,Player1_Volume,itInteger,50,Player1_Volume,Player1_Volume,0\n100\n1)",
    R"(NonUI,Player2_VideoID,itString,,Player2_VideoID,Player2_VideoID,)",
    R"(NonUI,Player2_Volume,itInteger,50,Player2_Volume,Player2_Volume,0\n100\n1)",
    R"(NonUI,Player3_VideoID,itString,,Player3_VideoID,Player3_VideoID,)",
    R"(NonUI,Player3_Volume,itInteger,50,Player3_Volume,Player3_Volume,0\n100\n1)",
    R"(NonUI,Player4_VideoID,itString,,Player4_VideoID,Player4_VideoID,)",
    R"(NonUI,Player4_Volume,itInteger,50,Player4_Volume,Player4_Volume,0\n100\n1)",
};

// Heading lines have no default or hint and all share the key Caption. In the itStrList lines the
// last field lists the choices. ClockColor's default is written in "$" hexadecimal.
const char *const kGeneralLines[] = {
    R"(General,Caption,itHeader,,Desktop,,)",
    R"(General,BackupDesktop,itBoolean,1,Save Desktop State,Specify whether Desktop State is saved,)",
    R"(General,WindowSize,itStrList,0,Youtube Window size,Specify Youtube main window size (restart required),HD(1280x720)\nFHD(1920x1080)\n4k(3840x2160))",
    R"(General,Caption,itHeader,,TimeZone,,)",
    R"(General,ShowLocalTime,itBoolean,0,Show LocalTime,Show LocalTime on Youtube Window,)",
    R"(General,TiemZoneOffset,itString,0,TiemZone Offset,Specify TimeZone Offset (ex. 0 +8 -4:30),)",
    R"(General,ClockPosition,itStrList,4,Local Time Clock Position,Specify Position of Local Timer Clock Position,Bottom\nTop\nLeft\nRight\nCenter\nBottomCenter\nTopCenter\nLeftCenter\nRightCenter)",
    R"(General,ClockColor,itColor,$A0404040,Clock Background Color,Spcify Clock Background Color,)",
    R"(General,Caption,itHeader,,Google Maps,,)",
    R"(General,IsJapaneseMode,itBoolean,0,Japanese language Mode,Specify Japanese language Mode (restart required),)",
    R"(General,SaveMapInfo,itBoolean,1,save Map info,Specify whether the last Map Info is saved on exit,)",
};

// Several defaults here hold "\t", so once read they contain commas, as an Accept header value
// needs. The two timeouts carry a three-number range field.
const char *const kConnectionLines[] = {
    R"(BasicConnection,Accept,itString,text/html\tapplication/xhtml+xml\tapplication/xml;q=0.9\timage/webp\timage/apng\t*/*;q=0.8\tapplication/signed-exchange;v=b3;q=0.9,Accept,Specify Accept request header,)",
    R"(BasicConnection,AcceptEncoding,itString,gzip\t deflate\t br,Accept-Encoding,Specify Accept-Encoding request header,)",
    R"(BasicConnection,AcceptLanguage,itString,en-US;q=0.9\ten;q=0.8,Accept-Language,Specify Accept-Language request header,)",
    R"(BasicConnection,ContentType,itString,application/x-www-form-urlencoded,Content-Type,Specify Content-Type request header,)",
    R"(BasicConnection,Referer,itString,,Referer,Specify Referer request header,)",
    R"(BasicConnection,UserAgent,itString,Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML\t like Gecko) Chrome/97.0.4692.99 Safari/537.36 Edg/97.0.1072.76,UserAgent,Specify UserAgent,)",
    R"(BasicConnection,AcceptCharSet,itString,utf-8,Accept-CharSet,Specify Accept-CharSet request header,)",
    R"(BasicConnection,ConnectTimeout,itInteger,20000,Connect Timeout,Specify Connect Timeout (msec),0\n30000\n1000)",
    R"(BasicConnection,ReadTimeout,itInteger,20000,Read Timeout,Specify Read Timeout (msec),0\n30000\n1000)",
};

// Without the hook (a store used without the main window) the page always counts as shown.
bool SettingsTabSelected()
{
    return !AppHooks.IsSettingsTabSelected || AppHooks.IsSettingsTabSelected();
}

} // namespace

TOptionsNonUI::TOptionsNonUI(TMemIniFile *Ini, QWidget *Parent, TNotifyEvent AOnChange)
    : TOptionsItemList(Ini, Parent, std::move(AOnChange))
{
    // The name is empty, and TOptions adds no menu button for this group, so its items never get
    // rows on the Settings page.
    FOptionsClassName = QString();
    // A bad line is logged and stops creation, leaving the group with only the items from the
    // lines before it.
    CreateItems(kNonUILines, int(std::size(kNonUILines)), QStringLiteral("TOptionsNonUI.Create"));
}

TOptionsGeneral::TOptionsGeneral(TMemIniFile *Ini, QWidget *Parent, TNotifyEvent AOnChange)
    : TOptionsItemList(Ini, Parent, std::move(AOnChange))
{
    FOptionsClassName = QStringLiteral("General");
    CreateItems(kGeneralLines, int(std::size(kGeneralLines)), QStringLiteral("TOptionsGeneral.Create"));
}

TOptionsConnection::TOptionsConnection(TMemIniFile *Ini, QWidget *Parent, TNotifyEvent AOnChange)
    : TOptionsItemList(Ini, Parent, std::move(AOnChange))
{
    FOptionsClassName = QStringLiteral("Connection");
    CreateItems(kConnectionLines, int(std::size(kConnectionLines)),
                QStringLiteral("TOptionsConnection.Create"));
}

// FConnections is the context object of every page connection, so destroying it in Close cuts all
// of them at once.
TOptions::TOptions(QWidget *ControlParent, QWidget *MenuBase, QAbstractButton *ApplyButton,
                   QAbstractButton *CancelButton, QAbstractButton *DefaultButton)
    : FControlParent(ControlParent), FConnections(std::make_unique<QObject>())
{
    // Any exception is logged and the constructor returns with the object partly built, for
    // example with no groups. Close and Flush check for this before they act.
    try {
        FApplyButton = ApplyButton;
        FCancelButton = CancelButton;
        FDefaultButton = DefaultButton;
        // A null button is skipped, so the store also works with no page.
        const auto wire = [this](QAbstractButton *button, void (TOptions::*handler)()) {
            if (button != nullptr)
                QObject::connect(button, &QAbstractButton::clicked, FConnections.get(), [this, handler] { (this->*handler)(); });
        };
        wire(FApplyButton, &TOptions::ApplyButtonClick);
        wire(FCancelButton, &TOptions::CancelButtonClick);
        wire(FDefaultButton, &TOptions::DefaultButtonClick);
        FMenuBase = MenuBase;

        FIniFilePath = AppSupportDir + QStringLiteral("/Tetravue.ini");
        FIni = std::make_unique<TMemIniFile>(FIniFilePath);
        // A failed load is only logged; construction goes on with whatever the store holds.
        if (FIni->LoadFailed())
            LogError(QStringLiteral("TOptions.Create"), FIni->LoadError());
        // The debug flag is read straight from the INI text because the NonUI items do not exist
        // yet. For example "1" or "$10" sets it, while "0", an empty text or "abc" clears it.
        std::int32_t debug = 0;
        FDebug = TryReadStoredInt(FIni->ReadString(QStringLiteral("NonUI"), QStringLiteral("IsDebug"), QString()),
                                  debug) &&
                 debug != 0;
        // Nothing is pending at start, so Apply and Cancel begin disabled.
        if (FCancelButton)
            FCancelButton->setEnabled(false);
        if (FApplyButton)
            FApplyButton->setEnabled(false);

        FCurrentItemList = nullptr;
        // All three groups share one change callback.
        const auto onChange = [this](void *sender) { ItemChanged(sender); };
        // The push order fixes the indexes used as button tags: NonUI is 0 and gets no button,
        // General is 1 and Connection is 2.
        auto nonUI = std::make_unique<TOptionsNonUI>(FIni.get(), FControlParent, onChange);
        FOptionsNonUI = nonUI.get();
        FClassList.push_back(std::move(nonUI));
        auto general = std::make_unique<TOptionsGeneral>(FIni.get(), FControlParent, onChange);
        FOptionsGeneral = general.get();
        FClassList.push_back(std::move(general));
        AddMenuButton(FOptionsGeneral->OptionsClassName(), int(FClassList.size()) - 1);
        auto connection = std::make_unique<TOptionsConnection>(FIni.get(), FControlParent, onChange);
        FOptionsConnection = connection.get();
        FClassList.push_back(std::move(connection));
        AddMenuButton(FOptionsConnection->OptionsClassName(), int(FClassList.size()) - 1);
        // This is General's button, or null when there is no menu base.
        FFirstButton = FButtonList.empty() ? nullptr : FButtonList.front();
    } catch (const std::exception &e) {
        LogError(QStringLiteral("TOptions.Create"), ErrorText(e));
    }
}

TOptions::~TOptions()
{
    try {
        // Close does nothing the second time, so calling it here after an earlier explicit Close
        // is harmless.
        Close();
    } catch (const std::exception &e) {
        LogError(QStringLiteral("TOptions.Destroy(FIni)"), ErrorText(e));
    }
}

void TOptions::Close()
{
    if (FClosed)
        return;
    // Set before any work, so a second call returns at once even if this one throws part way.
    FClosed = true;
    FConnections.reset(); // no page handler runs while the store goes
    try {
        // A button already destroyed with its parent leaves a null QPointer, and deleting null
        // does nothing.
        for (QPointer<QToolButton> &button : FButtonList)
            delete button.data();
        FButtonList.clear();
    } catch (const std::exception &e) {
        LogError(QStringLiteral("TOptions.Destroy(ButtonList)"), ErrorText(e));
    }
    try {
        // Cleared before the groups go, so no pointer to a freed group remains.
        FCurrentItemList = nullptr;
        FClassList.clear(); // each group frees its items, which write themselves
    } catch (const std::exception &e) {
        LogError(QStringLiteral("TOptions.Destroy(ClassList)"), ErrorText(e));
    }
    FOptionsNonUI = nullptr;
    FOptionsGeneral = nullptr;
    FOptionsConnection = nullptr;
    // Runs last so that whatever the groups wrote while being freed reaches the file.
    Flush();
}

void TOptions::Flush()
{
    if (FIni)
        FIni->UpdateFile();
}

// Copies every group's values into the INI text, then writes that text to disk.
void TOptions::WriteAll()
{
    for (const auto &group : FClassList)
        group->WriteIni();
    Flush();
    DebugLog(QStringLiteral("TOptionsItem.WriteIni"));
}

// A failed delete throws, so no value is reset. Otherwise each item goes back to its default and
// the in-memory INI text is written back to the path.
void TOptions::ClearAll()
{
    try {
        if (QFile::exists(FIniFilePath) && !QFile::remove(FIniFilePath))
            throw EIniFileError(QStringLiteral("cannot delete %1").arg(FIniFilePath).toStdString());
        for (const auto &group : FClassList)
            group->Reset();
        Flush();
        DebugLog(QStringLiteral("TOptionsItem.Reset"));
    } catch (const std::exception &e) {
        LogError(QStringLiteral("TOptions.ClearAll"), ErrorText(e));
    }
}

// Unlike ClearAll, the INI text is emptied first, so the new file holds only the current values of
// the defined items.
void TOptions::CleanAll()
{
    try {
        if (QFile::exists(FIniFilePath) && !QFile::remove(FIniFilePath))
            throw EIniFileError(QStringLiteral("cannot delete %1").arg(FIniFilePath).toStdString());
        if (FIni)
            FIni->Clear();
        WriteAll();
    } catch (const std::exception &e) {
        LogError(QStringLiteral("TOptions.CeanAll"), ErrorText(e));
    }
}

// --- the Settings page -------------------------------------------------------

void TOptions::AddMenuButton(const QString &caption, int groupNumber)
{
    if (FMenuBase == nullptr)
        return;
    auto *button = new QToolButton(ScrollBoxContent(FMenuBase));
    button->setFixedWidth(72);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    SetFontSize(button, 11);
    button->setText(caption);
    // The group index read back by MenuButtonClick.
    button->setProperty("Tag", groupNumber);
    button->setCheckable(true);
    button->setAutoExclusive(true); // pressing one releases the other
    button->setToolTip(QStringLiteral("Scroll with a mouse wheel"));
    QObject::connect(button, &QToolButton::clicked, FConnections.get(), [this, button] { MenuButtonClick(button); });
    AppendToScrollBox(FMenuBase, button, QBoxLayout::LeftToRight);
    FButtonList.emplace_back(button);
}

QList<QToolButton *> TOptions::MenuButtons() const
{
    QList<QToolButton *> buttons;
    for (const QPointer<QToolButton> &button : FButtonList)
        buttons << button.data();
    return buttons;
}

void TOptions::MenuButtonClick(QAbstractButton *button)
{
    Guarded(QStringLiteral("TOptions.MenuButtonClick"), [this, button] {
        // While the menu is disabled, as it is while edits are pending, the shown rows are not
        // freed.
        if (FCurrentItemList != nullptr && (FMenuBase == nullptr || FMenuBase->isEnabled()))
            FCurrentItemList->FreeControls();
        // at throws std::out_of_range for a tag outside FClassList, and that ends the lambda
        // before any rows are created.
        FCurrentItemList = FClassList.at(size_t(button->property("Tag").toInt())).get();
        FCurrentItemList->CreateControls();
        // Each newly shown group starts scrolled to the top.
        ScrollBoxToOrigin(FControlParent);
    });
}

void TOptions::FirstButtonClick()
{
    if (FFirstButton != nullptr)
        MenuButtonClick(FFirstButton);
}

void TOptions::SetPageButtons(bool pending, bool menuEnabled)
{
    if (FCancelButton)
        FCancelButton->setEnabled(pending);
    if (FApplyButton)
        FApplyButton->setEnabled(pending);
    if (FMenuBase)
        FMenuBase->setEnabled(menuEnabled);
}

// The rows are read into the values before WriteIni so that the edits are what gets stored. Only
// the shown group is written. The buttons are reset before the flush, so a failed flush still
// leaves the page settled.
void TOptions::ApplyButtonClick()
{
    if (!SettingsTabSelected())
        return;
    if (FCurrentItemList != nullptr)
        FCurrentItemList->SetControlToValue();
    SetPageButtons(false, true);
    if (FCurrentItemList != nullptr)
        FCurrentItemList->WriteIni();
    try {
        Flush();
    } catch (const std::exception &e) {
        // The values are stored in memory and reach the file at the next full write.
        LogError(QStringLiteral("TOptions.ApplyButtonClick"), ErrorText(e));
        ShowMessage(ErrorText(e));
    }
}

// Edits live only in the rows until Apply, so showing the stored values again undoes them.
void TOptions::CancelButtonClick()
{
    if (!SettingsTabSelected())
        return;
    if (FCurrentItemList != nullptr)
        FCurrentItemList->SetValueToControl();
    SetPageButtons(false, true);
}

void TOptions::DefaultButtonClick()
{
    // Before a group is shown there are no rows to fill, and nothing to apply or cancel.
    if (!SettingsTabSelected() || FCurrentItemList == nullptr)
        return;
    // Only the rows change; the stored values stay until Apply takes the defaults or Cancel
    // restores the rows.
    FCurrentItemList->SetDefaultValueToControl();
    // Marked pending so Apply or Cancel is needed. Here the menu stays enabled, unlike after a row
    // edit.
    SetPageButtons(true, true);
}

// A row edit marks the page pending and locks the menu, so the user cannot switch groups with
// unapplied edits. The call is ignored when the page is not shown.
void TOptions::ItemChanged(void *sender)
{
    Q_UNUSED(sender);
    if (!SettingsTabSelected())
        return;
    SetPageButtons(true, false);
}
