// The ONVIF device classes need a Qt application, and a device starts with
// the default login of the station's login file: the tests write their own.
#include "scripted_camera.h"
#include "test_login.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("logins.ini"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return 2;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QStringLiteral("[onvif]\nUserName=%1\nPassword=%2\n")
                   .arg(QLatin1String(kDefaultUser), QLatin1String(ScriptedCamera::kPassword))
                   .toUtf8());
    file.close();
    qputenv("ZENDREL_LOGINS_CONF", QFile::encodeName(path));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
