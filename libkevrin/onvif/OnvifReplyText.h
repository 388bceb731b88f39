#pragma once
// A camera's reply before any reader sees it: its text, decoded once as the
// stream reader takes bytes, and one linear pass over that text that refuses
// what a reader would take more than linear time over.
#include <QByteArray>
#include <QString>

// The reply's text: a byte order mark or the shape of the first '<' picks
// UTF-32 or UTF-16, else UTF-8, and an encoding the XML declaration names
// wins, wherever in the declaration it stands. Bytes at the end that make no
// whole character are left out, as the stream reader leaves them. Null with
// `refusal` set for an unknown encoding or bytes not valid in the encoding.
QString decodedReplyText(const QByteArray& data, QString* refusal);

// Why `text` is refused unread, or empty: a document type declaration (the
// stream reader reads its internal subset in time growing with the square of
// its size, and every reply reader refuses it anyway), or a tag with more
// than `maxAttributes` attributes (the reader checks them for repeats in
// time growing with the square of their number). Comments, CDATA sections,
// processing instructions and quoted values hold neither. Each character is
// looked at once.
QString replyMarkupRefusal(const QString& text, int maxAttributes);
