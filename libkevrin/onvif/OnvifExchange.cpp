/*
 * Carries out one request to a camera and judges the answer. exchangeWith posts the body, lets the
 * device check the reply and loads the data into the caller's query; its two flags tell a failed
 * exchange from an unreadable answer. The other functions fill request templates, search a parsed
 * answer and format numbers.
 */
#include "OnvifExchange.h"
#include "OnvifAddress.h"
#include "OnvifDevice.h"
#include "OnvifQuery.h"
#include "OnvifRequest.h"
#include "OnvifSoap.h"

#include "Logger.h"

#include <QDomDocument>
#include <QLocale>

LOGGING_CATEGORY("kevrin")

QByteArray onvifTemplate(const QString& name, const QString& markup, const QStringList& values)
{
    return fillTemplate(readTemplateFile(QStringLiteral(":/onvifsend/%1.xml").arg(name)), markup, values);
}

namespace {

void warnRefused(OnvifDevice* device, const QString& flag, const QString& reason)
{
    constexpr int kMaxAddrChars = 200;   // the address came from the network too
    // Credentials are removed before the cut, so that shortening cannot split them and hide them
    // from the removal.
    const QString addr = addressWithoutCredentials(device->getOnvifAddr()).left(kMaxAddrChars);
    LOG_WARNING("(onvexc) answer of %s to %s refused: %s", qPrintable(addr), qPrintable(flag), qPrintable(reason));
}

} // namespace

OnvifAnswer exchangeWith(OnvifDevice* device, const QString& addr, const QByteArray& body, int timeout,
                         const QString& flag, OnvifQuery& query, const char* needs)
{
    OnvifAnswer answer;
    QByteArray data;
    answer.checked = device->checkData(device->getRequest()->post(addr, body, timeout), data, flag);
    if (data.isEmpty())
        return answer;
    // Parsing comes before the verdict is tested, so a caller can still read the body of a failed
    // exchange.
    answer.parsed = query.setData(data, QString());
    // A failed exchange was reported already; only a camera's good answer
    // that cannot be read is a refusal of its own.
    if (!answer.checked)
        return answer;
    if (!answer.parsed) {
        warnRefused(device, flag, query.refusal());
    } else if (needs && query.prefixFor(needs).isEmpty()) {
        warnRefused(device, flag, QStringLiteral("the envelope does not declare %1").arg(QLatin1String(needs)));
        // Only the flag is withdrawn; the query is not cleared here.
        answer.parsed = false;
    }
    return answer;
}

bool answerHolds(const QDomDocument& document, const QString& element)
{
    // Without a colon indexOf gives -1 and the whole name is kept; "s:Fault" gives "Fault".
    const auto localName = [](const QString& tagName) { return tagName.mid(tagName.indexOf(QLatin1Char(':')) + 1); };
    bool found = false;
    QDomElement e = document.documentElement();
    while (!e.isNull()) {
        const QString name = localName(e.tagName());
        if (name == QLatin1String("Fault"))
            return false;
        // The walk goes on after a match, because a Fault further on must still turn the result to
        // false.
        if (name == element)
            found = true;
        // Depth-first without recursion: first child, else next sibling of this or an ancestor.
        QDomElement next = e.firstChildElement();
        // Climbing past the root reaches the document, which is no element, so e becomes null and
        // both loops end.
        while (next.isNull() && !e.isNull()) {
            next = e.nextSiblingElement();
            if (next.isNull())
                e = e.parentNode().toElement();
        }
        e = next;
    }
    return found;
}

QString shortestNumber(double value)
{
    // 0.1 gives "0.1", with a point as separator whatever the system's locale.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}
