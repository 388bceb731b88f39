#pragma once
// How the station reads the lines of a settings file. A line is what lies
// between two line ends (LF, CRLF or a lone CR), as an editor shows it, and
// it is read on its own: nothing on one line changes how another is read.
// The settings library would let a quote that is not closed run on past the
// line's end and join a line ending in "\" to the next; such a line is
// handed to it in a form it reads alone, as the operator most plausibly meant
// it, or not handed on. The start and every save read a file through
// iniTextAsRead; a save edits the file's own lines (IniLines).
#include <QByteArray>
#include <QString>
#include <QVector>

#include "zd_export.h"

// One line (without its line end) as the station reads it.
struct IniLine
{
    enum Kind {
        Blank,   // blank or a ";" comment
        Group,   // a group line
        Key,     // a key line
        Dropped, // read as if it were not there
    };
    // What the station reads otherwise than the settings library would; bits.
    enum Reading {
        AsWritten = 0,
        QuoteClosed = 1,     // a quote opening the value (or a list item), open at the end, is closed there
        QuoteAsText = 2,     // another quote without its pair is a character of the value
        BackslashAsText = 4, // a "\" ending the line is a character of the value
        GroupClosed = 8,     // a group line whose "]" the library does not reach is closed
        GroupAlone = 16,     // a group line's quote or final "\" ends with the line
        Comment = 32,        // a "#" comment: not read
        Rejected = 64,       // no "=" the library sees (a quote or ";" before it, an escaped "="): not read
    };
    Kind kind = Blank;
    int reading = AsWritten;
    QByteArray text;  // what the settings library is handed for the line
    QByteArray group; // a group line's name, as the library takes it from the line, trimmed
};

// `line` as read on its own.
ZD_EXPORT IniLine iniLineAsRead(const QByteArray &line);

// One line of a file: where it lies in IniLines::text() and how it is read.
struct IniLineAt
{
    int number = 0; // from 1
    int at = 0;     // the line, without its line end
    int size = 0;
    int next = 0;   // where the line after it begins, past its line end
    IniLine::Kind kind = IniLine::Blank;
    int reading = IniLine::AsWritten;
    // What the settings library is handed for the line; empty for one it is
    // handed as it stands (and for a Dropped one).
    QByteArray handed;
    // A group line's name as written, trimmed, within text().
    int nameAt = 0;
    int nameSize = 0;
    // A key line's name (without the blanks around it) and where its value
    // begins, past the "=".
    int keyAt = 0;
    int keySize = 0;
    int valueAt = 0;
};

// The lines of a settings file, one after another, as the station reads them.
// A file that begins with a UTF-16 byte-order mark is read as the UTF-16 text
// it is, handed on as UTF-8.
class ZD_EXPORT IniLines
{
public:
    explicit IniLines(const QByteArray &file);

    // The file's text as the lines lie in it: the file itself, or its UTF-8
    // form when it is UTF-16.
    const QByteArray &text() const { return m_text; }
    // Where the first line begins: past a UTF-8 byte-order mark.
    int firstLineAt() const { return m_from; }
    bool utf16() const { return m_utf16; }
    // The file began with a UTF-16 byte-order mark but is not UTF-16: it has no lines.
    bool undecodable() const { return m_undecodable; }

    // The next line; false past the last one. The names the library gives
    // it are IniNamedLines'.
    bool next(IniLineAt *line);

private:
    QByteArray m_text;
    int m_from = 0;
    int m_pos = 0;
    int m_number = 0;
    bool m_utf16 = false;
    bool m_undecodable = false;
};

// A whole settings file as the station reads it, each line by iniLineAsRead.
struct IniText
{
    // The lines the settings library is handed, in order, each ended by
    // "\n"; without a UTF-8 byte-order mark.
    QByteArray readable;
    // The file began with a UTF-16 byte-order mark: its text was read as
    // UTF-16 and is handed on as UTF-8. `undecodable` when it was not UTF-16
    // after all; nothing is read from it then.
    bool utf16 = false;
    bool undecodable = false;
    // A line read otherwise than written (IniLine::Reading), with its group
    // for a group line.
    struct Note
    {
        int line; // from 1
        int reading;
        QByteArray group;
    };
    // The first of them, so that a file of such lines gives a bounded list;
    // `otherwise` counts them all.
    static constexpr int kNamed = 100;
    QVector<Note> notes;
    int otherwise = 0;
};

// Linear in the size of `text`, as is the settings library's parse of what
// it gives: every group line it hands on holds its "]".
ZD_EXPORT IniText iniTextAsRead(const QByteArray &text);
