#include "OnvifExchange.h"
#include "OnvifDevice.h"
#include "OnvifQuery.h"
#include "OnvifRequest.h"
#include "OnvifSoap.h"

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
