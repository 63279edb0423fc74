#include "IniFile.h"

#include "CommonUnit.h"

#include <QDateTime>
#include <QFile>

namespace {

bool SameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

TMemIniFile::TMemIniFile(const QString &fileName) : FFileName(fileName)
{
    QFile file(fileName);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        FReadFault = rfUnreadable;
        FLoadError = QStringLiteral("cannot read %1: %2").arg(fileName, file.errorString());
        return;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        FReadFault = rfUnreadable;
        FLoadError = QStringLiteral("cannot read %1: %2").arg(fileName, file.errorString());
        return;
    }
    if (!SetText(bytes))
        FReadFault = rfNotUtf8;
}

bool TMemIniFile::SetText(const QByteArray &bytes)
{
    FSections.clear();
    bool whole = true;
    const QStringList lines = SplitLines(FromUtf8File(bytes, &whole));
    TSection *current = nullptr;
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            const QString name = line.mid(1, line.size() - 2).trimmed();
            current = FindSection(name);
            if (current == nullptr) {
                FSections.push_back(TSection{name, {}});
                current = &FSections.back();
            }
            continue;
        }
        if (current == nullptr)
            continue; // lines before the first section
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            current->Entries.push_back(TEntry{line, QString(), false});
        else
            current->Entries.push_back(TEntry{line.left(eq).trimmed(), line.mid(eq + 1).trimmed(), true});
    }
    return whole;
}

QByteArray TMemIniFile::Text() const
{
    QString text;
    for (const TSection &section : FSections) {
        text += QLatin1Char('[') + section.Name + QStringLiteral("]\n");
        for (const TEntry &entry : section.Entries) {
            if (entry.HasValue)
                // One line per entry: a line break inside a value (a pasted text) would make
                // its next line read back as an entry or a section of its own.
                text += entry.Key + QLatin1Char('=') + OneLine(entry.Value) + QLatin1Char('\n');
            else
                text += entry.Key + QLatin1Char('\n');
        }
        text += QLatin1Char('\n');
    }
    return Utf8FileBytes(text);
}

const TMemIniFile::TSection *TMemIniFile::FindSection(const QString &name) const
{
    for (const TSection &section : FSections) {
        if (SameName(section.Name, name))
            return &section;
    }
    return nullptr;
}

TMemIniFile::TSection *TMemIniFile::FindSection(const QString &name)
{
    return const_cast<TSection *>(std::as_const(*this).FindSection(name));
}

const TMemIniFile::TEntry *TMemIniFile::FindEntry(const TSection &section, const QString &key)
{
    for (const TEntry &entry : section.Entries) {
        if (entry.HasValue && SameName(entry.Key, key))
            return &entry;
    }
    return nullptr;
}

bool TMemIniFile::ValueExists(const QString &section, const QString &key) const
{
    const TSection *found = FindSection(section);
    return found != nullptr && FindEntry(*found, key) != nullptr;
}

QString TMemIniFile::ReadString(const QString &section, const QString &key,
                                const QString &defaultValue) const
{
    const TSection *found = FindSection(section);
    if (found == nullptr)
        return defaultValue;
    const TEntry *entry = FindEntry(*found, key);
    return entry != nullptr ? entry->Value : defaultValue;
}

void TMemIniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    TSection *found = FindSection(section);
    if (found == nullptr) {
        FSections.push_back(TSection{section, {}});
        found = &FSections.back();
    }
    if (auto *entry = const_cast<TEntry *>(FindEntry(*found, key))) {
        entry->Value = value;
        return;
    }
    found->Entries.push_back(TEntry{key, value, true});
}

QStringList TMemIniFile::Sections() const
{
    QStringList names;
    for (const TSection &section : FSections)
        names << section.Name;
    return names;
}

QStringList TMemIniFile::Keys(const QString &section) const
{
    QStringList keys;
    if (const TSection *found = FindSection(section)) {
        for (const TEntry &entry : found->Entries) {
            if (entry.HasValue)
                keys << entry.Key;
        }
    }
    return keys;
}

void TMemIniFile::Clear()
{
    FSections.clear();
}

void TMemIniFile::UpdateFile()
{
    try {
        // What could not be read may still hold the user's settings: it is kept, not replaced.
        KeepAsideBeforeSave(QStringLiteral("TMemIniFile.UpdateFile"), FFileName, FReadFault);
    } catch (const std::runtime_error &e) {
        throw EIniFileError(e.what());
    }
    const QString failure = SaveWholeFile(FFileName, Text());
    if (!failure.isEmpty())
        throw EIniFileError(failure.toStdString());
}
