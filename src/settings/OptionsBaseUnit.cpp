/*
 * Turns definition lines of seven comma-separated fields (section, key, kind, default, caption,
 * hint, list or range) into option items, each holding one value read from and written back to a
 * TMemIniFile, and able to build a row for that value on a settings page. An item's constructor
 * parses its line, reads the INI value and checks it against the range. Its destructor writes the
 * value back and frees the row. CreateControl builds the row; SetValueToControl and
 * SetControlToValue copy between value and control; the control's change events reach the owner's
 * handler through OnChange. TOptionsItemList owns the items in definition order, runs each
 * operation over all of them, and gives typed access by index.
 */
#include "OptionsBaseUnit.h"

#include "AppHooks.h"
#include "ColorComboEx.h"
#include "CommonUnit.h"
#include "Dialogs.h"
#include "Globals.h"
#include "Guard.h"
#include "GuardedControls.h"
#include "IniFile.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLocale>
#include <QPainter>
#include <QResizeEvent>
#include <QScopeGuard>
#include <QVBoxLayout>

#include <cmath>
#include <stdexcept>

namespace {

// ItemTypeFromName casts the index in this table to TItemType, so the names must stay in the order
// of that enumeration's values.
const char *const kItemTypeNames[] = {"itString",  "itPassword", "itFolder",  "itFile",
                                      "itInteger", "itSingle",   "itBoolean", "itStrList",
                                      "itColor",   "itHeader"};

// Every parse failure in this file goes through here as std::invalid_argument, which the item
// methods catch and log.
[[noreturn]] void Fail(const QString &message)
{
    throw std::invalid_argument(message.toStdString());
}

// Numbers shown in a row, in the locale's own notation without group separators.
QLocale NumberLocale()
{
    QLocale locale = QLocale::system();
    // Rejecting group separators means text such as "1,000" does not pass as a number.
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return locale;
}

// A 32-bit integer: optional sign and decimal digits, or hexadecimal after "$" or "0x", where
// all 32 bits may be used ("$A0404040" is negative).
bool TryStrToInt(const QString &text, std::int32_t &value)
{
    QString s = text;
    // Only leading white space is skipped; a trailing space is not a digit and makes the whole
    // text fail.
    while (!s.isEmpty() && s.front().isSpace())
        s.remove(0, 1);
    bool negative = false;
    if (!s.isEmpty() && (s.front() == QLatin1Char('-') || s.front() == QLatin1Char('+'))) {
        negative = s.front() == QLatin1Char('-');
        s.remove(0, 1);
    }
    int base = 10;
    // The sign comes before the prefix: "-$10" gives -16, and "$-10" fails at the digit check.
    if (s.startsWith(QLatin1Char('$'))) {
        base = 16;
        s.remove(0, 1);
    } else if (s.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)) {
        base = 16;
        s.remove(0, 2);
    }
    if (s.isEmpty())
        return false;
    for (const QChar c : s) {
        const bool digit = base == 16 ? (c.isDigit() || (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')))
                                      : c.isDigit();
        // isDigit also accepts digits of other scripts, so anything outside ASCII is refused here
        // before Qt's conversion sees it.
        if (!digit || c.unicode() > 127)
            return false;
    }
    bool ok = false;
    if (base == 16) {
        const qulonglong bits = s.toULongLong(&ok, 16);
        // Up to eight hex digits are accepted and reinterpreted as signed: "$A0404040" is
        // 0xA0404040, above INT32_MAX, and becomes a negative number; "$100000000" fails.
        if (!ok || bits > 0xFFFFFFFFull)
            return false;
        const auto v = static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
        // Negation is done in unsigned arithmetic, so "-$80000000" wraps to INT32_MIN instead of
        // overflowing.
        value = negative ? static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(v)) : v;
        return true;
    }
    const qlonglong v = s.toLongLong(&ok, 10);
    // The range check is made on the signed value: "-2147483648" passes and "2147483648" fails.
    const qlonglong signedValue = negative ? -v : v;
    if (!ok || signedValue < INT32_MIN || signedValue > INT32_MAX)
        return false;
    value = static_cast<std::int32_t>(signedValue);
    return true;
}

std::int32_t StrToInt(const QString &text)
{
    std::int32_t value = 0;
    if (!TryStrToInt(text, value))
        Fail(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return value;
}

float StrToSingle(const QString &text)
{
    float value = 0;
    if (!TryStrToSingle(text, value))
        Fail(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    return value;
}

bool StrToBool(const QString &text)
{
    if (text.compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(QStringLiteral("False"), Qt::CaseInsensitive) == 0)
        return false;
    // Any number is also accepted: "0" and "0.0" give false, "2" gives true.
    float number = 0;
    if (TryStrToSingle(text, number))
        return number != 0;
    Fail(QStringLiteral("'%1' is not a valid boolean value").arg(text));
}

QString ReplaceEscape(QString text, QChar letter, const QString &with)
{
    // Both cases of the escape are replaced: with letter 'n', "\n" and "\N" both become the given
    // text.
    text.replace(QLatin1Char('\\') + letter.toLower(), with);
    text.replace(QLatin1Char('\\') + letter.toUpper(), with);
    return text;
}

// The macros match in any letter case, and each one is replaced wherever it appears.
QString ExpandMacros(QString text)
{
    // CollapseMacros does the reverse when writing, so a path under these folders is stored in the
    // INI text by macro.
    text.replace(QStringLiteral("$(AppDir)"), AppSupportDir, Qt::CaseInsensitive);
    text.replace(QStringLiteral("$(ResourceDir)"), ResourcesDir, Qt::CaseInsensitive);
    return text;
}

QString CollapseMacros(QString text)
{
    // An empty path would match everywhere.
    if (!AppSupportDir.isEmpty())
        text.replace(AppSupportDir, QStringLiteral("$(AppDir)"), Qt::CaseInsensitive);
    if (!ResourcesDir.isEmpty())
        text.replace(ResourcesDir, QStringLiteral("$(ResourceDir)"), Qt::CaseInsensitive);
    return text;
}

} // namespace

bool ItemTypeFromName(const QString &name, TItemType &type)
{
    for (int i = 0; i < int(std::size(kItemTypeNames)); ++i) {
        if (name == QLatin1String(kItemTypeNames[i])) {
            type = static_cast<TItemType>(i);
            return true;
        }
    }
    return false;
}

bool TryReadStoredInt(const QString &text, std::int32_t &value)
{
    // A bare "0x" or "0X" of a stored value is refused here.
    if (text.size() <= 2 && text.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive))
        return false;
    return TryStrToInt(text, value);
}

// Splits on commas; a field opened by a quote runs to the closing quote, where a doubled quote
// stands for one quote. For example, a,"b,""c""", gives the three fields a, then b,"c" (with its
// comma and quotes), then an empty field. Text after a closing quote up to the next comma is
// appended to that field. An empty line gives no fields at all.
QStringList SplitDefinitionFields(const QString &line)
{
    QStringList fields;
    if (line.isEmpty())
        return fields;
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (true) {
        QString field;
        if (i < n && line[i] == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (line[i] == QLatin1Char('"')) {
                    if (i + 1 < n && line[i + 1] == QLatin1Char('"')) {
                        field += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += line[i++];
            }
        }
        while (i < n && line[i] != QLatin1Char(','))
            field += line[i++];
        fields << field;
        if (i >= n)
            break;
        ++i; // the comma; a trailing one gives an empty last field
        if (i == n) {
            fields << QString();
            break;
        }
    }
    return fields;
}

// --- TOptionsItem --------------------------------------------------------

TOptionsItem::TOptionsItem(const QString &ItemString, TMemIniFile *Ini, QWidget *Parent,
                           TNotifyEvent AOnChange)
    : FOnChange(std::move(AOnChange)), FIni(Ini), FParent(Parent)
{
    try {
        const QStringList fields = SplitDefinitionFields(ItemString);
        // A line without exactly seven fields leaves section, key and kind unset; WriteIni then
        // skips the item because its key is empty.
        if (fields.size() == 7) {
            FSection = fields[0];
            FKeyName = fields[1];
            // The kind is parsed before the default, because SetDefaultValue converts the default
            // text by kind.
            FHasKind = ItemTypeFromName(fields[2], FItemType);
            SetDefaultValue(fields[3]);
            FCaptionStr = fields[4];
            FHint = fields[5];
            // The sixth field holds the list or range, whose own commas are written as the escape
            // here, since a raw comma would split the definition line.
            FArrayStr = ReplaceEscape(fields[6], QLatin1Char('n'), QStringLiteral(","));
        }
    } catch (const std::exception &e) {
        LogError(QStringLiteral("TOptionsItem.Create"), ErrorText(e));
    }

    // ReadIni comes after the default is set, since a missing or unreadable stored value falls
    // back to it.
    ReadIni();
    FMin = 0;
    FMax = 0;
    FStep = 0;
    FDigits = 4;
    // Example: with a range field of "0,100,5" and a stored 150, the value goes back to the
    // default; a stored 50 is kept.
    if (FHasKind && (FItemType == itInteger || FItemType == itSingle)) {
        try {
            if (ParseRange() && !InRangeSingle(Value().toFloat(), FMin, FMax))
                SetValue(FDefaultValue);
        } catch (...) {
            // A range that does not convert fails the creation; the item still writes its
            // value first, as a destroyed item does.
            WriteIni();
            // A constructor that throws never runs the destructor, so the value is written here
            // instead. The exception ends TOptionsItemList::CreateItems, so no later definition
            // line gets an item.
            throw;
        }
    }
}

TOptionsItem::~TOptionsItem()
{
    try {
        // The value is written before the row is freed, and both run even when no row was built.
        WriteIni();
        DestroyRow();
    } catch (const std::exception &e) {
        LogError(QStringLiteral("TOptionsItem.Destroy"), ErrorText(e));
    }
}

QVariant TOptionsItem::Value() const
{
    std::lock_guard guard(FValueLock);
    return FValue;
}

void TOptionsItem::SetValue(const QVariant &value)
{
    // Build the new value outside the lock; only the swap is guarded.
    QVariant copy = value;
    std::lock_guard guard(FValueLock);
    FValue.swap(copy);
}

void TOptionsItem::Reset()
{
    // Reset changes only the value; a row already shown keeps the old value until
    // SetValueToControl.
    SetValue(FDefaultValue);
}

void TOptionsItem::SetDefaultValue(const QString &text)
{
    try {
        if (IsHeaderLike()) {
            DebugLog(QStringLiteral("TOptionsItem.SetDefaultValue"));
            return;
        }
        // Integer, list and colour defaults are parsed as 32-bit integers (a list's default is the
        // index of its item); a single is stored as a double so every numeric value has one type
        // in the variant.
        switch (FItemType) {
        case itString:
        case itPassword:
            // In the default of a string the escape stands for a comma, since a raw comma would
            // split the definition line.
            FDefaultValue = ReplaceEscape(text, QLatin1Char('t'), QStringLiteral(","));
            break;
        case itFolder:
        case itFile:
            FDefaultValue = ExpandMacros(text);
            break;
        case itInteger:
        case itStrList:
        case itColor:
            FDefaultValue = StrToInt(text);
            break;
        case itSingle:
            FDefaultValue = double(StrToSingle(text));
            break;
        case itBoolean:
            FDefaultValue = StrToBool(text);
            break;
        case itHeader:
            break;
        }
    } catch (const std::exception &e) {
        // A default that does not convert is left as an empty variant, and the failure is logged
        // rather than passed on.
        FDefaultValue = QVariant();
        LogError(QStringLiteral("TOptionsItem.SetDefaultValue"), ErrorText(e));
    }
}

void TOptionsItem::ReadIni()
{
    try {
        if (IsHeaderLike()) {
            DebugLog(QStringLiteral("TOptionsItem.ReadIni"));
            return;
        }
        if (FIni == nullptr)
            return;
        // A key that is present but holds text that does not convert falls back to the default,
        // like a key that is absent.
        const bool present = FIni->ValueExists(FSection, FKeyName);
        const QString stored = FIni->ReadString(FSection, FKeyName, QString());
        switch (FItemType) {
        case itString:
            SetValue(present ? stored : FDefaultValue);
            break;
        case itPassword: {
            const QString text = present ? stored : FDefaultValue.toString();
            // The stored text, or the default, is passed through Decrypt, so WriteIni's Encrypt
            // output round-trips to the same value.
            SetValue(Decrypt(text.toUtf8()));
            break;
        }
        case itFolder:
        case itFile:
            SetValue(ExpandMacros(present ? stored : FDefaultValue.toString()));
            break;
        case itInteger:
        case itStrList: {
            std::int32_t v = 0;
            SetValue(present && TryReadStoredInt(stored, v) ? QVariant(v) : FDefaultValue);
            break;
        }
        case itSingle: {
            float v = 0;
            SetValue(present && TryStrToSingle(stored, v) ? QVariant(double(v)) : FDefaultValue);
            break;
        }
        case itBoolean: {
            std::int32_t v = 0;
            // Booleans are stored as integers, as WriteIni writes them: "1" gives true and "0"
            // gives false, while "True" is not read and gives the default.
            SetValue(present && TryReadStoredInt(stored, v) ? QVariant(v != 0) : FDefaultValue);
            break;
        }
        case itColor:
            // The default is turned back into decimal text for the same parse; stored text that
            // does not convert throws from StrToInt and leaves the value unchanged.
            SetValue(StrToInt(present ? stored : QString::number(FDefaultValue.toInt())));
            break;
        case itHeader:
            break;
        }
    } catch (const std::exception &e) {
        LogError(QStringLiteral("TOptionsItem.ReadIni"), ErrorText(e));
    }
}

// The list field read as a range: minimum, maximum, then an optional step and an optional count of
// decimals. "0,10" gives 0 to 10 with the step left as set before (0) and 4 decimals. A field that
// does not convert throws to the constructor.
bool TOptionsItem::ParseRange()
{
    if (FArrayStr.isEmpty())
        return false;
    const QStringList fields = SplitDefinitionFields(FArrayStr);
    if (fields.size() < 2)
        return false;
    FMin = StrToSingle(fields[0]);
    FMax = StrToSingle(fields[1]);
    if (fields.size() >= 3)
        FStep = StrToSingle(fields[2]);
    FDigits = fields.size() >= 4 ? StrToInt(fields[3]) : 4;
    return true;
}

void TOptionsItem::WriteIni()
{
    // An item made from a malformed line has no key: writing it would put "[]" and "=" lines
    // into the user's file.
    if (FIni == nullptr || IsHeaderLike() || FKeyName.isEmpty())
        return;
    // Each kind is written in the form ReadIni reads back, so a value survives a save and a load.
    try {
        const QVariant value = Value();
        QString text;
        switch (FItemType) {
        case itString:
            text = value.toString();
            break;
        case itPassword:
            text = QString::fromLatin1(Encrypt(value.toByteArray()));
            break;
        case itFolder:
        case itFile:
            text = CollapseMacros(value.toString());
            break;
        case itInteger:
        case itStrList:
            text = QString::number(value.toInt());
            break;
        case itSingle:
            text = FormatFixed(double(value.toFloat()), FDigits);
            break;
        case itBoolean:
            // Written as "1" or "0", the integers that ReadIni accepts for a boolean.
            text = value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
            break;
        case itColor:
            // A colour is written as "$" and eight upper-case hex digits: -1 becomes "$FFFFFFFF",
            // which TryStrToInt reads back as -1.
            text = QLatin1Char('$') +
                   QStringLiteral("%1").arg(std::uint32_t(value.toInt()), 8, 16, QLatin1Char('0')).toUpper();
            break;
        case itHeader:
            return;
        }
        FIni->WriteString(FSection, FKeyName, text);
    } catch (const std::exception &e) {
        LogError(QStringLiteral("TOptionsItem.WriteIni(%1/%2)").arg(FSection, FKeyName), ErrorText(e));
    }
}

// --- the row on the Settings page -----------------------------------------

namespace {

// The caption is black while the value equals the default and blue when it differs.
constexpr TAlphaColor kCaptionBlack = 0xFF000000;
constexpr TAlphaColor kCaptionBlue = 0xFF0000FF;

// Calls back whenever the watched widget changes its width; lives as the widget's child.
class TWidthWatcher : public QObject
{
public:
    // As a child of the watched widget it is deleted with it, so the callback never outlives the
    // row.
    TWidthWatcher(QWidget *watched, std::function<void(int width)> onWidth)
        : QObject(watched), FOnWidth(std::move(onWidth))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize) {
            const auto *resize = static_cast<QResizeEvent *>(event);
            // Only a change of width calls back; the height changes that FitRowToWidth itself
            // makes do not call it again.
            if (resize->size().width() != resize->oldSize().width())
                FOnWidth(resize->size().width());
        }
        // Returning false lets the resize event reach the widget as usual.
        return false;
    }

private:
    std::function<void(int)> FOnWidth;
};

int RoundHalfEven(double value)
{
    // Under the default rounding mode, halves go to the even neighbour: 300.5 gives 300 and 301.5
    // gives 302.
    return int(std::nearbyint(value));
}

QIcon HookImage(int index)
{
    // Without an installed image hook the button gets an empty icon.
    return AppHooks.Image ? AppHooks.Image(index) : QIcon();
}

// An eye for the show-password button.
QIcon ShowPasswordIcon()
{
    QPixmap pixmap(18, 18);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x40, 0x40, 0x40), 1.5));
    painter.drawEllipse(QRectF(2, 5, 14, 8));
    painter.setBrush(QColor(0x40, 0x40, 0x40));
    painter.drawEllipse(QPointF(9, 9), 2, 2);
    return QIcon(pixmap);
}

QString YesNo(bool checked)
{
    return checked ? QStringLiteral("Yes") : QStringLiteral("No");
}

template <typename T> void FreeField(QPointer<T> &field)
{
    // The field is cleared before the delete. A widget already deleted with its parent has left a
    // null QPointer, so the delete is then a no-op rather than a second delete.
    T *object = field.data();
    field = nullptr;
    delete object;
}

} // namespace

bool TOptionsItem::IsEditKind() const
{
    return FItemType == itString || FItemType == itPassword || FItemType == itFolder || FItemType == itFile;
}

template <typename T> T *TOptionsItem::ControlAs() const
{
    // A missing row, or a control of another class, throws; every caller runs inside Guarded, so
    // the failure is logged.
    auto *control = dynamic_cast<T *>(FControl.data());
    if (control == nullptr)
        throw std::logic_error("the option has no row control of its kind");
    return control;
}

void TOptionsItem::CreateControl()
{
    if (IsHeaderLike()) {
        CreateHeader();
        return;
    }
    Guarded(QStringLiteral("TOptionsItem.CreateControl"), [this] {
        DestroyRow(); // never two rows for one option
        if (FParent == nullptr)
            throw std::logic_error("the option has no page to show its row on");
        // The panel is parented to the page's scroll content and given a fixed height at once;
        // FitRowToWidth later sets its final height from the hint.
        FPanel = new QWidget(ScrollBoxContent(FParent));
        FPanel->setFixedHeight(42);
        // Placed below the rows already there once built, also when building fails part way.
        const auto place = qScopeGuard([this] { AppendToScrollBox(FParent, FPanel, QBoxLayout::TopToBottom); });
        auto *grid = new QGridLayout(FPanel);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setSpacing(0);
        // The background rectangle and the column share the grid's single cell, so they overlap,
        // and the rectangle, added first, lies beneath.
        FRectangle = new TRectangle(FPanel);
        FRectangle->SetFill(0xFFFFFFFF);
        grid->addWidget(FRectangle, 0, 0); // the background, under everything else
        auto *column = new QVBoxLayout;
        column->setSpacing(0);
        grid->addLayout(column, 0, 0);

        FSeparator = new TRectangle(FPanel);
        FSeparator->SetFill(0xFFD3D3D3);
        FSeparator->setFixedHeight(1);
        FUpperPanel = new QWidget(FPanel);
        FUpperPanel->setFixedHeight(30);
        auto *strip = new QHBoxLayout(FUpperPanel);
        strip->setContentsMargins(8, 0, 8, 0);
        strip->setSpacing(8);
        column->addWidget(FUpperPanel);
        column->addStretch(1);
        column->addWidget(FSeparator);

        FCaption = new TTrimmedLabel(FUpperPanel);
        // Half the page, fixed when the row is built.
        FCaption->setFixedWidth(RoundHalfEven(FParent->width() / 2.0));
        FCaption->setWordWrap(false);
        FCaption->setText(FCaptionStr);
        SetFontSize(FCaption, 12);
        SetFontColor(FCaption, kCaptionBlack);
        strip->addWidget(FCaption);
        // UpdateCaptionColor runs after the caption exists, since it throws without one.
        UpdateCaptionColor();

        CreateValueControl();
        CreateHintLabel(column);
    });
}

void TOptionsItem::CreateValueControl()
{
    // Each control gets its value before its change events are connected: building a row
    // never raises the item's change event.
    const QVariant value = Value();
    // Every control reports changes through OnChange, which passes its sender along so a check box
    // can update its own text.
    const auto onChange = [this](void *sender) { OnChange(sender); };
    if (IsEditKind()) {
        auto *edit = new TEdit;
        FControl = edit;
        edit->SetText(value.toString());
        edit->OnChangeTracking = onChange;
        edit->OnChange = onChange;
        if (FItemType == itPassword) {
            edit->setEchoMode(QLineEdit::Password);
            FSubControl = new QAction(ShowPasswordIcon(), QString(), edit);
            FSubControl->setCheckable(true);
            // The toggle belongs to the edit, so it is freed with it, and it changes only how the
            // text is shown, never the value.
            QObject::connect(FSubControl, &QAction::toggled, edit, [edit](bool shown) {
                edit->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
            });
            edit->addAction(FSubControl, QLineEdit::TrailingPosition);
        } else if (FItemType == itFolder || FItemType == itFile) {
            FEditButton = new QAction(HookImage(34), QString(), edit);
            // One lambda serves both kinds: the kind decides whether a folder or a file dialog
            // opens.
            QObject::connect(FEditButton, &QAction::triggered, edit, [this] {
                if (FItemType == itFolder)
                    FolderButtonClick();
                else
                    FileButtonClick();
            });
            edit->addAction(FEditButton, QLineEdit::TrailingPosition);
        }
        PlaceControl();
        return;
    }
    switch (FItemType) {
    case itInteger:
    case itSingle: {
        auto *box = new TNumberBoxEx;
        FControl = box;
        // Placed first and given decimals and range before its value, because the spin box rounds
        // its range and value to its decimals and clamps the value to the range.
        PlaceControl();
        if (FItemType == itInteger) {
            box->setDecimals(0);
            // An integer range is truncated toward zero: 0.5 to 10.7 gives 0 to 10.
            box->setRange(std::trunc(FMin), std::trunc(FMax));
            box->setSingleStep(std::trunc(FStep));
            box->setToolTip(QStringLiteral("初期値: ") + QString::number(FDefaultValue.toLongLong()));
        } else {
            box->setDecimals(std::max(0, FDigits));
            box->setRange(FMin, FMax);
            box->setSingleStep(FStep);
            // With no decimals the single's box shows no default in its tooltip.
            if (FDigits > 0)
                box->setToolTip(QStringLiteral("初期値: ") +
                                NumberLocale().toString(double(FDefaultValue.toFloat()), 'f', FDigits));
        }
        box->SetInitValue(value.toFloat());
        box->SetOnValueChange(onChange);
        break;
    }
    case itBoolean: {
        auto *check = new QCheckBox;
        FControl = check;
        PlaceControl();
        check->setChecked(value.toBool());
        check->setText(YesNo(check->isChecked()));
        // Connected after setChecked, so setting the first state raises no change.
        QObject::connect(check, &QCheckBox::toggled, check, [this, check] { OnChange(check); });
        break;
    }
    case itStrList: {
        auto *combo = new TComboBoxEx;
        FControl = combo;
        PlaceControl();
        // The list field gives the items; the value is the chosen item's index.
        combo->addItems(SplitDefinitionFields(FArrayStr));
        combo->SetInitValue(value.toInt());
        combo->SetOnValueChange(onChange);
        break;
    }
    case itColor: {
        auto *color = new TColorComboEx(FUpperPanel);
        FControl = color;
        PlaceControl();
        // Only the low 32 bits are kept, so a stored -1 becomes the colour 0xFFFFFFFF.
        color->SetColor(TAlphaColor(value.toLongLong() & 0xFFFFFFFFll));
        color->OnChange = onChange;
        break;
    }
    default:
        break;
    }
}

void TOptionsItem::PlaceControl()
{
    // Fills the strip right of the caption with margins 8, keeping its own height, centred.
    FControl->setParent(FUpperPanel);
    // The strip's layout is the QHBoxLayout made in CreateControl, so the cast holds; the stretch
    // of 1 gives the control all the width the caption leaves.
    static_cast<QBoxLayout *>(FUpperPanel->layout())->addWidget(FControl, 1, Qt::AlignVCenter);
    FControl->show();
}

void TOptionsItem::CreateHintLabel(QBoxLayout *column)
{
    FHintLabel = new QLabel(FPanel);
    SetFontSize(FHintLabel, 10.8);
    SetFontColor(FHintLabel, 0xFF808080);
    FHintLabel->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    FHintLabel->setWordWrap(true);
    FHintLabel->setText(FHint);
    auto *margins = new QVBoxLayout;
    margins->setContentsMargins(8, 0, 8, 2);
    margins->addWidget(FHintLabel);
    // The hint goes between the strip's stretch and the separator, so the separator stays the
    // bottom line of the row.
    column->insertLayout(column->indexOf(FSeparator.data()), margins);
    // The hint wraps to the row's width and the row grows with it.
    new TWidthWatcher(FPanel, [this](int width) { FitRowToWidth(width); });
    // The first fit is called directly, since the watcher calls back only on a later change of
    // width.
    FitRowToWidth(ScrollBoxContent(FParent)->width());
}

void TOptionsItem::FitRowToWidth(int width)
{
    if (FHintLabel == nullptr || FPanel == nullptr)
        return;
    // The 16 subtracted are the hint's 8-pixel margins on either side. The height is at least 15,
    // even for an empty hint, and the panel adds 36 around it.
    const int height = std::max(15, FHintLabel->heightForWidth(std::max(1, width - 16)));
    FHintLabel->setFixedHeight(height);
    FPanel->setFixedHeight(height + 36);
}

void TOptionsItem::CreateHeader()
{
    Guarded(QStringLiteral("TOptionsItem.CreateHeader"), [this] {
        DestroyRow();
        if (FParent == nullptr)
            throw std::logic_error("the heading has no page to show its band on");
        FPanel = new QWidget(ScrollBoxContent(FParent));
        // A heading is a fixed 20-pixel band; unlike an option row, it does not grow with its
        // text.
        FPanel->setFixedHeight(20);
        const auto placeBand = qScopeGuard([this] { AppendToScrollBox(FParent, FPanel, QBoxLayout::TopToBottom); });
        auto *grid = new QGridLayout(FPanel);
        grid->setContentsMargins(0, 0, 0, 0);
        FRectangle = new TRectangle(FPanel);
        FRectangle->SetFill(0xFFC0C0C0);
        grid->addWidget(FRectangle, 0, 0);
        FCaption = new TTrimmedLabel(FPanel);
        FCaption->setText(FCaptionStr);
        FCaption->setToolTip(QString());
        // The caption sits outside any layout and is placed by hand: a text 16 pixels high goes at
        // y = 2, centred in the band, with 8-pixel margins on either side.
        const auto place = [this](int width) {
            if (FCaption == nullptr)
                return;
            const int height = FCaption->sizeHint().height();
            FCaption->setGeometry(8, RoundHalfEven((20 - height) / 2.0), std::max(0, width - 16), height);
        };
        place(ScrollBoxContent(FParent)->width());
        new TWidthWatcher(FPanel, place);
    });
}

void TOptionsItem::DestroyRow()
{
    // Children are freed before the panel that holds them; anything the panel's deletion would
    // have taken is already gone and its field cleared.
    FreeField(FSubControl);
    FreeField(FEditButton);
    FreeField(FControl);
    FreeField(FCaption);
    FreeField(FRectangle);
    FreeField(FSeparator);
    FreeField(FUpperPanel);
    FreeField(FHintLabel);
    FreeField(FPanel);
}

void TOptionsItem::FreeControl()
{
    Guarded(QStringLiteral("TOptionsItem.FreeControl"), [this] { DestroyRow(); });
}

// The controls' own SetInitValue methods and SetText are used, so the value each control keeps
// follows what is shown.
void TOptionsItem::ShowValue(const QVariant &value)
{
    if (IsEditKind()) {
        ControlAs<TEdit>()->SetText(value.toString());
        return;
    }
    switch (FItemType) {
    case itInteger:
    case itSingle:
        ControlAs<TNumberBoxEx>()->SetInitValue(value.toFloat());
        break;
    case itBoolean:
        // The Yes/No text follows through the check box's own change event.
        ControlAs<QCheckBox>()->setChecked(value.toBool());
        break;
    case itStrList:
        ControlAs<TComboBoxEx>()->SetInitValue(value.toInt());
        break;
    case itColor:
        ControlAs<TColorComboEx>()->SetColor(TAlphaColor(value.toLongLong() & 0xFFFFFFFFll));
        break;
    default:
        break;
    }
}

void TOptionsItem::UpdateCaptionColor()
{
    if (FCaption == nullptr)
        throw std::logic_error("the option has no row");
    const QVariant value = Value();
    bool same = true;
    if (IsEditKind()) {
        const QString defaultText = FDefaultValue.toString();
        // A text option with an empty default, or one equal to the default, leaves the caption's
        // colour untouched.
        if (defaultText.isEmpty() || value.toString() == defaultText)
            return; // the colour stays as it is
        same = false;
    } else if (FItemType == itSingle) {
        // Singles compare only to FDigits decimals, so a value differing only beyond those shown
        // still counts as the default.
        same = SameFloatByDigits(FDigits, value.toFloat(), FDefaultValue.toFloat());
    } else if (FItemType == itBoolean) {
        same = value.toBool() == FDefaultValue.toBool();
    } else if (FItemType == itInteger || FItemType == itStrList || FItemType == itColor) {
        // Integers, list indexes and colours compare as numbers, whichever numeric type the
        // variant holds.
        same = value.toDouble() == FDefaultValue.toDouble();
    }
    SetFontColor(FCaption, same ? kCaptionBlack : kCaptionBlue);
}

void TOptionsItem::SetValueToControl()
{
    Guarded(QStringLiteral("TOptionsItem.SetValueToControl"), [this] {
        if (IsHeaderLike()) {
            DebugLog(QStringLiteral("TOptionsItem.SetValueToControl"));
            return;
        }
        ShowValue(Value());
        UpdateCaptionColor();
    });
}

void TOptionsItem::SetDefaultValueToControl()
{
    Guarded(QStringLiteral("TOptionsItem.SetDefaultValueToControl"), [this] {
        if (IsHeaderLike()) {
            DebugLog(QStringLiteral("TOptionsItem.SetDefaultValueToControl"));
        } else {
            // Only the control shows the default; the item's value stays as it was until
            // SetControlToValue copies it from the control.
            ShowValue(FDefaultValue);
            if (auto *check = qobject_cast<QCheckBox *>(FControl.data()))
                check->setText(YesNo(check->isChecked()));
        }
        // The caption turns black even for a heading, and an item without a row throws here, which
        // is logged.
        if (FCaption == nullptr)
            throw std::logic_error("the option has no row");
        SetFontColor(FCaption, kCaptionBlack);
    });
}

void TOptionsItem::SetControlToValue()
{
    Guarded(QStringLiteral("TOptionsItem.SetControlToValue"), [this] {
        if (IsHeaderLike()) {
            DebugLog(QStringLiteral("TOptionsItem.SetControlToValue"));
            return;
        }
        if (IsEditKind()) {
            SetValue(ControlAs<TEdit>()->text());
            return;
        }
        switch (FItemType) {
        case itInteger:
        case itSingle:
            // The spin box's double is stored as it stands, also for integers; WriteIni and the
            // getters convert it by kind.
            SetValue(ControlAs<TNumberBoxEx>()->value());
            break;
        case itBoolean:
            SetValue(ControlAs<QCheckBox>()->isChecked());
            break;
        case itStrList:
            SetValue(std::int32_t(ControlAs<TComboBoxEx>()->currentIndex()));
            break;
        case itColor:
            // The colour's 32 bits are stored as a signed integer, in the form that ReadIni and
            // SetColor also use.
            SetValue(static_cast<std::int32_t>(ControlAs<TColorComboEx>()->Color()));
            break;
        default:
            break;
        }
    });
}

void TOptionsItem::OnChange(void *sender)
{
    Guarded(QStringLiteral("TOptionsItem.OnChange"), [this, sender] {
        if (auto *check = qobject_cast<QCheckBox *>(FControl.data()); check != nullptr && check == sender)
            check->setText(YesNo(check->isChecked()));
        // The owner's handler is called without a sender, so it cannot tell which option changed.
        RaiseEvent(FOnChange, nullptr);
    });
}

void TOptionsItem::FolderButtonClick()
{
    Guarded(QStringLiteral("TOptionsItem.FolderButtonClick"), [this] {
        // The dialog starts in the application's folder; an empty result, a cancel, changes
        // nothing.
        const QString folder = SelectDirectory(QStringLiteral("フォルダを選択"), AppSupportDir);
        if (!folder.isEmpty())
            ControlAs<TEdit>()->SetText(folder);
    });
}

void TOptionsItem::FileButtonClick()
{
    Guarded(QStringLiteral("TOptionsItem.FileButtonClick"), [this] {
        const QString file = OpenFileName(AppSupportDir);
        if (!file.isEmpty())
            ControlAs<TEdit>()->SetText(file);
    });
}

// --- TOptionsItemList ----------------------------------------------------

TOptionsItemList::TOptionsItemList(TMemIniFile *Ini, QWidget *Parent, TNotifyEvent AOnChange)
    : FIni(Ini), FParent(Parent), FOnChange(std::move(AOnChange))
{
}

TOptionsItemList::~TOptionsItemList()
{
    ClearOptionsItems();
}

void TOptionsItemList::CreateItems(const char *const *lines, int count, const QString &where)
{
    try {
        // A definition line whose item throws ends the loop; the items made before it stay in the
        // list.
        for (int i = 0; i < count; ++i)
            FItemList.push_back(std::make_unique<TOptionsItem>(QString::fromUtf8(lines[i]), FIni,
                                                               FParent, FOnChange));
    } catch (const std::exception &e) {
        LogError(where, ErrorText(e));
    }
}

void TOptionsItemList::ForEachItem(const QString &where, const std::function<void(TOptionsItem &)> &op)
{
    if (FItemList.empty())
        return;
    // Only the items present at the start are visited, and the first failure stops the rest; most
    // item methods guard themselves, so this catches what escapes them.
    const size_t count = FItemList.size();
    try {
        for (size_t i = 0; i < count; ++i) {
            if (FItemList[i])
                op(*FItemList[i]);
        }
    } catch (const std::exception &e) {
        LogError(where, ErrorText(e));
    }
}

void TOptionsItemList::ClearOptionsItems()
{
    // Free in list order: each item writes its value into the INI text as it goes.
    for (auto &item : FItemList)
        item.reset();
    FItemList.clear();
}

TOptionsItem *TOptionsItemList::Item(int index) const
{
    // Both bounds are checked; an index outside the list throws std::out_of_range rather than
    // being logged.
    if (index < 0 || index >= Count())
        throw std::out_of_range(QStringLiteral("List index out of bounds (%1)").arg(index).toStdString());
    return FItemList[size_t(index)].get();
}

void TOptionsItemList::Reset()
{
    ForEachItem(QStringLiteral("TOptionsItemList.Reset"), [](TOptionsItem &item) { item.Reset(); });
}

void TOptionsItemList::WriteIni()
{
    ForEachItem(QStringLiteral("TOptionsItemList.WriteIni"), [](TOptionsItem &item) { item.WriteIni(); });
}

void TOptionsItemList::CreateControls()
{
    ForEachItem(QStringLiteral("TOptionsItemList.CreateControls"), [](TOptionsItem &item) { item.CreateControl(); });
}

void TOptionsItemList::FreeControls()
{
    ForEachItem(QStringLiteral("TOptionsItemList.FreeControls"), [](TOptionsItem &item) { item.FreeControl(); });
}

void TOptionsItemList::SetValueToControl()
{
    ForEachItem(QStringLiteral("TOptionsItemList.SetValueToControl"),
                [](TOptionsItem &item) { item.SetValueToControl(); });
}

void TOptionsItemList::SetDefaultValueToControl()
{
    ForEachItem(QStringLiteral("TOptionsItemList.SetDefaultValueToControl"),
                [](TOptionsItem &item) { item.SetDefaultValueToControl(); });
}

void TOptionsItemList::SetControlToValue()
{
    ForEachItem(QStringLiteral("TOptionsItemList.SetControlToValue"),
                [](TOptionsItem &item) { item.SetControlToValue(); });
}

QString TOptionsItemList::GetString(int index) const
{
    const QVariant value = Item(index)->Value();
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    return value.toString();
}

std::int32_t TOptionsItemList::GetInteger(int index) const
{
    return Item(index)->Value().toInt();
}

float TOptionsItemList::GetSingle(int index) const
{
    return Item(index)->Value().toFloat();
}

bool TOptionsItemList::GetBoolean(int index) const
{
    return Item(index)->Value().toBool();
}

TAlphaColor TOptionsItemList::GetColor(int index) const
{
    // The mask keeps the value's 32 bits, so a stored -1 gives the colour 0xFFFFFFFF.
    return static_cast<TAlphaColor>(Item(index)->Value().toLongLong() & 0xFFFFFFFFll);
}

void TOptionsItemList::SetString(int index, const QString &value)
{
    Item(index)->SetValue(value);
}

void TOptionsItemList::SetInteger(int index, std::int32_t value)
{
    Item(index)->SetValue(value);
}

void TOptionsItemList::SetSingle(int index, float value)
{
    // Stored as a double, the same type that SetDefaultValue and ReadIni give singles.
    Item(index)->SetValue(double(value));
}

void TOptionsItemList::SetBoolean(int index, bool value)
{
    Item(index)->SetValue(value);
}

void TOptionsItemList::SetColor(int index, TAlphaColor value)
{
    Item(index)->SetValue(static_cast<std::int32_t>(value));
}
