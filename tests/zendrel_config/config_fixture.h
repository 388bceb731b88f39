#pragma once
#include "AppConfig.h"
#include "Logger.h"
#include "MemoryAppender.h"
#include "zd_ini_read.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

// Start values, a private folder and the Warning lines of one test.
class ConfigTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppConfig::resetToStartValues();
        log.setFormat(QStringLiteral("%{type} %{message}"));
        cuteLogger->registerAppender(&log);
        cuteLogger->registerCategoryAppender(QStringLiteral("main"), &log);
    }
    void TearDown() override { cuteLogger->removeAppender(&log); }

    QString path(const QString &name) const { return dir.filePath(name); }

    void writeText(const QString &name, const QByteArray &text) const
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    QString readText(const QString &name) const
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<missing>");
    }
    // One key as the file holds it now, read as the program reads it.
    QVariant stored(const QString &name, const QString &key) const
    {
        IniRead file(path(name));
        return file.ini().value(key);
    }
    QStringList warnings() const { return log.lines().filter(QStringLiteral("Warning")); }

    QTemporaryDir dir;
    MemoryAppender log;
};

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
