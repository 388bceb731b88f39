#include "VersionText.h"

#include <QRegularExpression>

bool isVersionText(const QString &version)
{
    // Anchored at both ends: "$" alone would let a trailing line end through.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[Vv][0-9]{1,9}(\\.[0-9]{1,9}){0,3}")));
    return pattern.match(version).hasMatch();
}
