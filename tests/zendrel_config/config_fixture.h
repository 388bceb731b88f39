#pragma once
#include "AppConfig.h"
#include "Logger.h"
#include "MemoryAppender.h"
#include "zd_ini_read.h"
#include "../support/ini_lines.h"

#include <gtest/gtest.h>

#include <QDataStream>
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
        IniRead file(path(name), IniRead::kMaxBytes, true);
        return file.ini().value(key);
    }
    QStringList warnings() const { return log.lines().filter(QStringLiteral("Warning")); }

    QTemporaryDir dir;
    MemoryAppender log;
};

// Two values read alike: equal, or of the same bytes (a NaN never equals itself).
inline bool readAlike(const QVariant &a, const QVariant &b)
{
    const auto bytes = [](const QVariant &v) {
        QByteArray data;
        QDataStream stream(&data, QIODevice::WriteOnly);
        stream << v;
        return data;
    };
    return a == b || bytes(a) == bytes(b);
}

// The plans as read, each as "name item/delay ...", in the order of their names.
inline QStringList plansRead()
{
    QStringList plans;
    for (auto it = AppConfig::AutoTestPlans.constBegin(); it != AppConfig::AutoTestPlans.constEnd(); ++it) {
        QString plan = it.key();
        for (const AutoTestItem &step : it.value())
            plan += QStringLiteral(" %1/%2").arg(step.item).arg(step.delay);
        plans << plan;
    }
    plans.sort();
    return plans;
}

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
