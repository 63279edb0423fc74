#include "OptionsBaseUnit.h"

#include "CommonUnit.h"
#include "Globals.h"
#include "IniFile.h"

#include <QLocale>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

const char *const kItemTypeNames[] = {"itString",  "itPassword", "itFolder",  "itFile",
                                      "itInteger", "itSingle",   "itBoolean", "itStrList",
                                      "itColor",   "itHeader"};

[[noreturn]] void Fail(const QString &message)
{
    throw std::invalid_argument(message.toStdString());
}

// Numbers in option values never carry group separators, in either direction.
QLocale NumberLocale()
{
    QLocale locale = QLocale::system();
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return locale;
}

// A 32-bit integer: optional sign and decimal digits, or hexadecimal after "$" or "0x", where
// all 32 bits may be used ("$A0404040" is negative).
bool TryStrToInt(const QString &text, std::int32_t &value)
{
    QString s = text;
    while (!s.isEmpty() && s.front().isSpace())
        s.remove(0, 1);
    bool negative = false;
    if (!s.isEmpty() && (s.front() == QLatin1Char('-') || s.front() == QLatin1Char('+'))) {
        negative = s.front() == QLatin1Char('-');
        s.remove(0, 1);
    }
    int base = 10;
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
        if (!digit || c.unicode() > 127)
            return false;
    }
    bool ok = false;
    if (base == 16) {
        const qulonglong bits = s.toULongLong(&ok, 16);
        if (!ok || bits > 0xFFFFFFFFull)
            return false;
        const auto v = static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
        value = negative ? static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(v)) : v;
        return true;
    }
    const qlonglong v = s.toLongLong(&ok, 10);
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

bool TryStrToSingle(const QString &text, float &value)
{
    bool ok = false;
    const double v = NumberLocale().toDouble(text.trimmed(), &ok);
    if (!ok || std::abs(v) > double(std::numeric_limits<float>::max()))
        return false;
    value = float(v);
    return true;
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
    float number = 0;
    if (TryStrToSingle(text, number))
        return number != 0;
    Fail(QStringLiteral("'%1' is not a valid boolean value").arg(text));
}

QString ReplaceEscape(QString text, QChar letter, const QString &with)
{
    text.replace(QLatin1Char('\\') + letter.toLower(), with);
    text.replace(QLatin1Char('\\') + letter.toUpper(), with);
    return text;
}

QString ExpandMacros(QString text)
{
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

QString ErrorText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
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
    if (text.size() <= 2 && text.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive))
        return false;
    return TryStrToInt(text, value);
}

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
        if (fields.size() == 7) {
            FSection = fields[0];
            FKeyName = fields[1];
            FHasKind = ItemTypeFromName(fields[2], FItemType);
            SetDefaultValue(fields[3]);
            FCaptionStr = fields[4];
            FHint = fields[5];
            FArrayStr = ReplaceEscape(fields[6], QLatin1Char('n'), QStringLiteral(","));
        }
    } catch (const std::exception &e) {
        LogError(QStringLiteral("TOptionsItem.Create"), ErrorText(e));
    }

    ReadIni();
    FMin = 0;
    FMax = 0;
    FStep = 0;
    FDigits = 4;
    if (FHasKind && (FItemType == itInteger || FItemType == itSingle)) {
        try {
            if (ParseRange() && !InRangeSingle(Value().toFloat(), FMin, FMax))
                SetValue(FDefaultValue);
        } catch (...) {
            // A range that does not convert fails the creation; the item still writes its
            // value first, as a destroyed item does.
            WriteIni();
            throw;
        }
    }
}

TOptionsItem::~TOptionsItem()
{
    try {
        WriteIni();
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
    SetValue(FDefaultValue);
}

void TOptionsItem::SetDefaultValue(const QString &text)
{
    try {
        if (IsHeaderLike()) {
            DebugLog(QStringLiteral("TOptionsItem.SetDefaultValue"));
            return;
        }
        switch (FItemType) {
        case itString:
        case itPassword:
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
        const bool present = FIni->ValueExists(FSection, FKeyName);
        const QString stored = FIni->ReadString(FSection, FKeyName, QString());
        switch (FItemType) {
        case itString:
            SetValue(present ? stored : FDefaultValue);
            break;
        case itPassword: {
            const QString text = present ? stored : FDefaultValue.toString();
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
            SetValue(present && TryReadStoredInt(stored, v) ? QVariant(v != 0) : FDefaultValue);
            break;
        }
        case itColor:
            SetValue(StrToInt(present ? stored : QString::number(FDefaultValue.toInt())));
            break;
        case itHeader:
            break;
        }
    } catch (const std::exception &e) {
        LogError(QStringLiteral("TOptionsItem.ReadIni"), ErrorText(e));
    }
}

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
            text = NumberLocale().toString(double(value.toFloat()), 'f', std::max(0, FDigits));
            break;
        case itBoolean:
            text = value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
            break;
        case itColor:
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
