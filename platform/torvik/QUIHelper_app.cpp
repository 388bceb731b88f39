// Application set-up and folder helpers.
#include "QUIHelper.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QTextCodec>

// A false argument leaves its attribute as it was and does not clear it.
void QUIHelper::initMain(bool highDpi, bool softwareOpenGl, bool shareContexts)
{
    if (highDpi)
        QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    if (softwareOpenGl)
        QCoreApplication::setAttribute(Qt::AA_UseSoftwareOpenGL);
    if (shareContexts)
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

void QUIHelper::setCode(bool utf8)
{
    if (utf8)
        QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
}

// A family found in `fontFile` wins over `family`, which serves when no file is given or the file
// yields none. An empty name, or a size of 0 or less, keeps that part of the application's current
// font.
void QUIHelper::setFont(const QString &fontFile, const QString &family, int size)
{
    QString name = family;
    if (!fontFile.isEmpty()) {
        const int id = QFontDatabase::addApplicationFont(fontFile);
        // A font that failed to load has the id -1, for which the list is empty, so `family` stays
        // in use.
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (!families.isEmpty())
            name = families.first();
    }
    QFont font = QApplication::font();
    if (!name.isEmpty())
        font.setFamily(name);
    if (size > 0)
        font.setPixelSize(size);
    QApplication::setFont(font);
}

QString QUIHelper::appPath()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Before the application object exists, the folder of the running file.
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
}

bool QUIHelper::checkPath(const QString &path)
{
    if (path.isEmpty())
        return false;
    QDir dir(path);
    // mkpath() resolves "." against `dir`, so it creates the very folder that `path` names.
    return dir.exists() || dir.mkpath(QStringLiteral("."));
}

QString QUIHelper::folderName(const QString &filePath)
{
    const int slash = filePath.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString();
    // The root keeps its slash: "/c.ini" gives "/", since an empty result would mean that the path
    // has no folder part.
    if (slash == 0)
        return QStringLiteral("/");
    return filePath.left(slash);
}
