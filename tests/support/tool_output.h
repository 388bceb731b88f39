#pragma once
// Runs an installed tool (poppler's, zbarimg, the print server script) and
// gives its standard output; a tool that is missing or fails fails the test.
#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QStringList>

inline QString toolOutput(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    EXPECT_TRUE(p.waitForFinished(60000)) << program.toStdString() << " must be installed";
    EXPECT_EQ(p.exitCode(), 0) << program.toStdString() << ": " << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}
