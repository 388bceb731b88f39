#pragma once
// The scripted FTPS server (scripted_ftps.py): a login, TLS required on both
// connections, and one misbehaviour on every download. Hold: a download
// stops after its first bytes until the file root + ".go" appears.
#include "VsftpdPeer.h"

#include <QProcess>
#include <QString>

namespace sulmotest {

class ScriptedFtps
{
public:
    enum class Mode { WrongFinalCode, Stall, NoSize, Hold };

    ~ScriptedFtps();
    bool start(Mode mode, const QString &cert, const QString &key, const QString &root, const FtpLogin &login,
               QString *error);
    int port() const { return m_port; }

private:
    QProcess m_process;
    int m_port = 0;
};

} // namespace sulmotest
