#include "PpdResolution.h"

#include <QRegularExpression>

#include <algorithm>
#include <unistd.h>

// The printer description API is the only one that gives its attributes.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <cups/cups.h>
#include <cups/ppd.h>

namespace PpdResolution {

namespace {

// Finer than any label printer: a figure above it is not a resolution.
constexpr int kFinestDpi = 9600;

} // namespace

int parse(const QString &value)
{
    static const QRegularExpression dpi(QStringLiteral("^\\s*(\\d{1,5})(?:x(\\d{1,5}))?dpi\\s*$"));
    const QRegularExpressionMatch m = dpi.match(value);
    if (!m.hasMatch())
        return 0;
    const int x = m.captured(1).toInt();
    const int y = m.captured(2).isEmpty() ? x : m.captured(2).toInt();
    const int coarser = std::min(x, y);
    return coarser > 0 && std::max(x, y) <= kFinestDpi ? coarser : 0;
}

int defaultResolution(const QString &queue)
{
    const char *file = cupsGetPPD2(CUPS_HTTP_DEFAULT, queue.toUtf8().constData());
    if (!file)
        return 0;
    int dpi = 0;
    if (ppd_file_t *ppd = ppdOpenFile(file)) {
        if (const ppd_attr_t *attr = ppdFindAttr(ppd, "DefaultResolution", nullptr))
            dpi = parse(QString::fromLatin1(attr->value));
        ppdClose(ppd);
    }
    // The description is a copy made for this call.
    unlink(file);
    return dpi;
}

} // namespace PpdResolution

#pragma GCC diagnostic pop
