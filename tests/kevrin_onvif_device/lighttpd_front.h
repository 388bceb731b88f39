#pragma once
// lighttpd with mod_auth (Digest, an htdigest user file made by htdigest) and
// mod_proxy in front of a scripted camera, on 127.0.0.1, for one test.
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class LighttpdFront
{
public:
    static constexpr const char* kRealm = "onvif-cam";

    LighttpdFront();
    ~LighttpdFront();

    // False (with `error()` telling why) when a tool is missing or the server does not come up.
    bool start(int cameraPort, const QString& user, const QString& password);
    QString error() const { return failure; }
    QString base() const;   // http://127.0.0.1:port

private:
    bool makeUserFile(const QString& user, const QString& password);

    QTemporaryDir dir;
    QProcess server;
    int port = 0;
    QString failure;
};
