/*
 * Chooses between the ToolOTA singleton and an optional replacement, held by QPointer so that a
 * destroyed replacement reads as null and ToolOTA returns.
 */
#include "UpdateService.h"

#include "ToolOTA.h"

#include <QPointer>

namespace {

QPointer<QObject> &replacement()
{
    static QPointer<QObject> service;
    return service;
}

} // namespace

QObject *updateService()
{
    if (replacement())
        return replacement();
    return ToolOTA::Instance();
}

void setUpdateService(QObject *service)
{
    replacement() = service;
}
