#include "DownloadFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString makeDownloadFolder()
{
    // Before the application object exists Qt knows no program folder.
    QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                               : QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    dir += QStringLiteral("/download");
    QDir().mkpath(dir);
    return dir;
}
