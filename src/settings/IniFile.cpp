/*
 * Holds an INI file in memory as ordered sections of entries, with two hash indexes for
 * case-insensitive lookup of sections and keys. The constructor reads the file and records any
 * read fault, SetText parses bytes into sections, Text renders them back, and UpdateFile saves,
 * keeping a faulty original aside first. Lookups go through FindSection and FindEntry. Appends
 * happen only in AddSection and AddEntry, which keep the indexes in step with the vectors; Clear
 * empties all three together.
 */
#include "IniFile.h"

#include "CommonUnit.h"

#include <QDateTime>
#include <QFile>

TMemIniFile::TMemIniFile(const QString &fileName) : FFileName(fileName)
{
    // An absent file is no fault: the text stays empty, FReadFault stays rfNone, and the first
    // UpdateFile simply creates the file.
    QFile file(fileName);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        FReadFault = rfUnreadable;
        FLoadError = QStringLiteral("cannot read %1: %2").arg(fileName, file.errorString());
        return;
    }
    const QByteArray bytes = file.readAll();
    // A read can fail part way after open succeeded, so the error is checked after readAll and the
    // partial bytes are not parsed.
    if (file.error() != QFileDevice::NoError) {
        FReadFault = rfUnreadable;
        FLoadError = QStringLiteral("cannot read %1: %2").arg(fileName, file.errorString());
        return;
    }
    // Text that is not UTF-8 throughout is still parsed as far as it goes. It is marked rfNotUtf8
    // rather than rfUnreadable, so LoadFailed stays false, but UpdateFile still keeps the original
    // aside.
    if (!SetText(bytes))
        FReadFault = rfNotUtf8;
}

bool TMemIniFile::SetText(const QByteArray &bytes)
{
    // Clearing first makes SetText replace the held text instead of merging into it.
    Clear();
    bool whole = true;
    const QStringList lines = SplitLines(FromUtf8File(bytes, &whole));
    size_t current = NoSection;
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        // For example, "[ Main ]" gives the section "Main". A header met again resumes the earlier
        // section, so its later entries join the first one's.
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            const QString name = line.mid(1, line.size() - 2).trimmed();
            current = FindSection(name);
            if (current == NoSection)
                current = AddSection(name);
            continue;
        }
        if (current == NoSection)
            continue; // lines before the first section
        // The split is at the first "=": "a = b=c" gives key "a" and value "b=c". A line with no
        // "=" is kept as a bare entry and written back as it stood.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            AddEntry(current, TEntry{line, QString(), false});
        else
            AddEntry(current, TEntry{line.left(eq).trimmed(), line.mid(eq + 1).trimmed(), true});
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
        // Each section is followed by one blank line, so a file written here and read back has the
        // same sections and entries.
        text += QLatin1Char('\n');
    }
    return Utf8FileBytes(text);
}

size_t TMemIniFile::FindSection(const QString &name) const
{
    return FSectionIndex.value(Folded(name), NoSection);
}

size_t TMemIniFile::AddSection(const QString &name)
{
    // The index is recorded before the push, so it equals the new section's place in FSections.
    FSectionIndex.insert(Folded(name), FSections.size());
    FSections.push_back(TSection{name, {}});
    return FSections.size() - 1;
}

const TMemIniFile::TEntry *TMemIniFile::FindEntry(size_t section, const QString &key) const
{
    const auto found = FEntryIndex.constFind({section, Folded(key)});
    // The stored index points into that section's Entries vector, which entries are only ever
    // appended to, so it stays valid until Clear.
    return found != FEntryIndex.constEnd() ? &FSections[section].Entries[*found] : nullptr;
}

void TMemIniFile::AddEntry(size_t section, TEntry entry)
{
    std::vector<TEntry> &entries = FSections[section].Entries;
    // Entries without a value are never indexed, so ReadString, ValueExists and WriteString do not
    // see them.
    if (entry.HasValue) {
        // A key met again keeps the place of its first entry.
        const std::pair<size_t, QString> key{section, Folded(entry.Key)};
        // With "a=1" and then "a=2" in one section, both lines are kept and written back, but
        // reads and writes reach only "a=1".
        if (!FEntryIndex.contains(key))
            FEntryIndex.insert(key, entries.size());
    }
    entries.push_back(std::move(entry));
}

bool TMemIniFile::ValueExists(const QString &section, const QString &key) const
{
    const size_t found = FindSection(section);
    return found != NoSection && FindEntry(found, key) != nullptr;
}

QString TMemIniFile::ReadString(const QString &section, const QString &key,
                                const QString &defaultValue) const
{
    const size_t found = FindSection(section);
    const TEntry *entry = found != NoSection ? FindEntry(found, key) : nullptr;
    return entry != nullptr ? entry->Value : defaultValue;
}

void TMemIniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    size_t found = FindSection(section);
    // A missing section is appended after all others, and a missing key after the last entry of
    // its section.
    if (found == NoSection)
        found = AddSection(section);
    // FindEntry returns a pointer into FSections, which this non-const method may change.
    if (auto *entry = const_cast<TEntry *>(FindEntry(found, key)))
        entry->Value = value;
    else
        AddEntry(found, TEntry{key, value, true});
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
    if (const size_t found = FindSection(section); found != NoSection) {
        for (const TEntry &entry : FSections[found].Entries) {
            if (entry.HasValue)
                keys << entry.Key;
        }
    }
    return keys;
}

void TMemIniFile::Clear()
{
    FSections.clear();
    FSectionIndex.clear();
    FEntryIndex.clear();
}

void TMemIniFile::UpdateFile()
{
    // KeepAsideBeforeSave reports failure as std::runtime_error; it is rethrown as EIniFileError,
    // so callers catch one type and nothing is saved over the kept file.
    try {
        // What could not be read may still hold the user's settings: it is kept, not replaced.
        KeepAsideBeforeSave(QStringLiteral("TMemIniFile.UpdateFile"), FFileName, FReadFault);
    } catch (const std::runtime_error &e) {
        throw EIniFileError(e.what());
    }
    // SaveWholeFile returns an empty text on success and the failure's description otherwise.
    const QString failure = SaveWholeFile(FFileName, Text());
    if (!failure.isEmpty())
        throw EIniFileError(failure.toStdString());
}
