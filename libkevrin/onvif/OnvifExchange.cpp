#include "OnvifExchange.h"
#include "OnvifDevice.h"
#include "OnvifQuery.h"
#include "OnvifRequest.h"
#include "OnvifSoap.h"

#include <QDomDocument>
#include <QLocale>

QByteArray onvifTemplate(const QString& name, const QString& markup, const QStringList& values)
{
    return fillTemplate(readTemplateFile(QStringLiteral(":/onvifsend/%1.xml").arg(name)), markup, values);
}

OnvifAnswer exchangeWith(OnvifDevice* device, const QString& addr, const QByteArray& body, int timeout,
                         const QString& flag, OnvifQuery& query)
{
    OnvifAnswer answer;
    QByteArray data;
    answer.checked = device->checkData(device->getRequest()->post(addr, body, timeout), data, flag);
    answer.parsed = !data.isEmpty() && query.setData(data, QString());
    return answer;
}

bool answerHolds(const QDomDocument& document, const QString& element)
{
    const auto localName = [](const QString& tagName) { return tagName.mid(tagName.indexOf(QLatin1Char(':')) + 1); };
    bool found = false;
    QDomElement e = document.documentElement();
    while (!e.isNull()) {
        const QString name = localName(e.tagName());
        if (name == QLatin1String("Fault"))
            return false;
        if (name == element)
            found = true;
        // Depth-first without recursion: first child, else next sibling of this or an ancestor.
        QDomElement next = e.firstChildElement();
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
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}
