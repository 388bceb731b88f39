#pragma once
// The text of a settings file as the station writes it.
#include <QByteArray>

// `escaped`, an INI text that QSettings wrote without a codec (every
// character outside ASCII as a "\x" escape of its UTF-16 unit), with those
// escapes in its values written as UTF-8 instead: what its UTF-8 writer
// writes, but with the characters outside the BMP, which that writer drops.
// U+FEFF, which the reader would take for a byte-order mark, and lone
// surrogates keep their escapes. It reads back as the same keys and values.
QByteArray utf8Values(const QByteArray &escaped);
