#pragma once
// How the station reads the lines of a settings file. A line is what lies
// between two line ends (LF, CRLF or a lone CR), as an editor shows it, and
// it is read on its own: nothing on one line changes how another is read.
// The settings library would let a quote that is not closed run on past the
// line's end and join a line ending in "\" to the next; such a line is
// handed to it in a form it reads alone, as the operator most plausibly meant
// it, or dropped. The start and every save read a file through iniTextAsRead,
// so what a save keeps is what the start read.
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
        Comment = 32,        // a "#" comment: dropped
        Rejected = 64,       // no "=" the library sees (a quote or ";" before it, an escaped "="): dropped
        SlashKey = 128,      // a key outside any group whose name begins with "/": dropped, as the
                             // library would write it back under another name
        KeptAsItIs = 256,    // a group line of a group without its own name (below), kept as it is
        KeptLine = 512,      // a key line whose key or value the library would write back otherwise (bytes
                             // included): kept as it is, under its group, at the end of the file
    };
    Kind kind = Blank;
    int reading = AsWritten;
    QByteArray text;  // what the settings library is handed for the line
    QByteArray group; // a group line's name, as the library takes it from the line, trimmed
    // A group the library writes back under its own name, as it stands: not
    // one without a name, with a "/" or "\" in it (its keys would lose or
    // move it), nor one it reads otherwise than it writes ("%general",
    // "gen%65ral", a "%" escape of another form, a byte outside ASCII).
    bool ownName = true;
};

// `line` as read within a group (`topLevel` false) or outside any (before
// the first group line, or in [General]).
ZD_EXPORT IniLine iniLineAsRead(const QByteArray &line, bool topLevel);

// A whole settings file as the station reads it, each line by iniLineAsRead.
struct IniText
{
    // The lines the settings library reads and writes back as they are, in
    // order, each ended by "\n"; without a UTF-8 byte-order mark.
    QByteArray readable;
    // The groups without their own name, with their lines, and the key lines
    // marked KeptLine, each under a copy of its group line ("[General]" for
    // one outside any group), in order: read as they are, and kept as they
    // are at the end of a file the library writes.
    QByteArray kept;
    // Each key line in `kept`: where it is (without its "\n") and the name
    // the library reads it under, without leading, trailing and doubled "/".
    struct KeptKey
    {
        int at;
        int size;
        QString name;
    };
    QVector<KeptKey> keptKeys;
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
