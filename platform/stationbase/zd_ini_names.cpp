#include "zd_ini_names.h"

#include <QHash>
#include <QSettings>
#include <functional>

namespace {

// The key `n` of the group text below: the group's section and "Q<n>". A
// section is empty or ends in "/", so the digits at the end and the "Q"
// before them are the marker whatever the section holds.
bool groupMarker(const QString &key, int *n, QString *section)
{
    int digits = key.size();
    while (digits > 0 && key[digits - 1].isDigit() && key[digits - 1].unicode() < 128)
        --digits;
    if (digits == key.size() || digits == 0 || key[digits - 1] != QLatin1Char('Q'))
        return false;
    *section = key.left(digits - 1);
    bool ok = false;
    *n = key.midRef(digits).toInt(&ok);
    return ok && (section->isEmpty() || section->endsWith(QLatin1Char('/')));
}

// The key `n` of the key text below: "Z<n>/" and the key's own name.
bool keyMarker(const QString &key, int *n, QString *name)
{
    const int slash = key.indexOf(QLatin1Char('/'));
    if (!key.startsWith(QLatin1Char('Z')) || slash < 2)
        return false;
    bool ok = false;
    *n = key.midRef(1, slash - 1).toInt(&ok);
    *name = key.mid(slash + 1);
    return ok;
}

// Each key the library lists of `text`, handed to `take`; why it could not be asked.
IniReadFailure listedKeys(const QByteArray &text, const std::function<void(const QString &)> &take)
{
    IniRead read(text);
    for (const QString &key : read.ini().allKeys())
        take(key);
    return read.failure();
}

} // namespace

IniNamedLines::IniNamedLines(const QByteArray &file) : m_file(file)
{
    // Each distinct group line as handed, with a key "Q<n>" of its own under
    // it; each key line's name after "Z<n>%2F" ("Z<n>/" once read: an escape
    // of three characters, so none of the name's own escapes reaches into it)
    // in no group.
    QByteArray groups, keys;
    QHash<QByteArray, int> groupOf;
    QVector<int> groupAt; // of each line: the index of its group line in groupOf, -1 before any
    QVector<int> keyAt;   // of each key line: its index in `keys`
    const QByteArray &text = m_file.text();
    int group = -1;
    int keyCount = 0;
    IniLineAt at;
    while (m_file.next(&at)) {
        if (at.kind == IniLine::Group) {
            const QByteArray line = at.handed.isEmpty() ? text.mid(at.at, at.size) : at.handed;
            const auto known = groupOf.constFind(line);
            if (known != groupOf.constEnd()) {
                group = *known;
            } else {
                group = groupOf.size();
                groupOf.insert(line, group);
                groups += line + "\nQ" + QByteArray::number(group) + "=\n";
            }
        }
        groupAt.append(group);
        keyAt.append(at.kind == IniLine::Key ? keyCount : -1);
        if (at.kind == IniLine::Key) {
            keys += 'Z' + QByteArray::number(keyCount++) + "%2F";
            // Up to its "=" with the blanks before it, which the library drops
            // itself: a "\" before them takes the first with it.
            keys.append(text.constData() + at.keyAt, at.valueAt - at.keyAt);
            keys += '\n';
        }
        m_lines.append({at, QString(), QString()});
    }

    QVector<QString> sections(groupOf.size());
    QVector<QString> names(keyCount);
    m_failure = listedKeys(groups, [&](const QString &key) {
        int n = 0;
        QString section;
        if (groupMarker(key, &n, &section) && n >= 0 && n < sections.size())
            sections[n] = section;
    });
    if (m_failure.kind == IniReadFailure::None)
        m_failure = listedKeys(keys, [&](const QString &key) {
            int n = 0;
            QString name;
            if (keyMarker(key, &n, &name) && n >= 0 && n < names.size())
                names[n] = name;
        });
    if (m_failure.kind != IniReadFailure::None)
        return;
    for (int i = 0; i < m_lines.size(); ++i) {
        IniNamedLine &line = m_lines[i];
        if (groupAt[i] >= 0)
            line.section = sections[groupAt[i]];
        if (keyAt[i] >= 0)
            line.key = line.section + names[keyAt[i]];
    }
}
