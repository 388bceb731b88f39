// Style sheet and translators.
#include "AppInit.h"

#include "AppConfig.h"

#include <QApplication>
#include <QFile>

void AppInit::loadStyleSheet(const QString &path)
{
    QFile file(path);
    // A sheet that cannot be opened leaves the current look, without a log line.
    if (!file.open(QIODevice::ReadOnly))
        return;
    QByteArray bytes = file.readAll();
    // The sheet ends at its first NUL byte, if it has one.
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    // Latin-1 turns each byte into one character, so UTF-8 text beyond ASCII in the sheet would
    // come out garbled.
    qApp->setStyleSheet(QString::fromLatin1(bytes));
}

void AppInit::initLanguage()
{
    // English catalogues hold no translations, so the source texts show.
    const bool english = AppConfig::Language == 1;
    // The translators are members because Qt keeps only a pointer to an installed one. Any
    // Language other than 1 selects Chinese.
    m_appTranslator.load(english ? QStringLiteral(":/language/en_CN.qm") : QStringLiteral(":/language/zh_CN.qm"));
    m_toolkitTranslator.load(english ? QStringLiteral(":/language/torvik_en_CN.qm")
                                     : QStringLiteral(":/language/torvik_zh_CN.qm"));
    m_qtTranslator.load(english ? QStringLiteral(":/language/qt_en.qm") : QStringLiteral(":/language/qt_zh_CN.qm"));
    // The last installed is consulted first.
    QCoreApplication::installTranslator(&m_qtTranslator);
    QCoreApplication::installTranslator(&m_toolkitTranslator);
    QCoreApplication::installTranslator(&m_appTranslator);
}
