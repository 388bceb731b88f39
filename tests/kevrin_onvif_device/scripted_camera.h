#pragma once
// Starts camera/scripted_camera.py on a loopback address for one test (it
// gets up to 30 s to come up on a loaded machine) and reads what it recorded.
// Knobs are written to a file the camera reads on every request.
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class ScriptedCamera
{
public:
    static constexpr const char* kPassword = "cam-pass-7";

    explicit ScriptedCamera(const QString& host = QStringLiteral("127.0.0.1"));
    ~ScriptedCamera();

    // False (with `error()` telling why) when the camera does not come up.
    bool start();
    QString error() const { return failure; }

    int portNumber() const { return port; }
    QString base() const;               // http://host:port
    QString deviceAddr() const;         // the device service address
    QString replyText(const QString& fixture) const;

    // Knobs per operation name ("*" for every operation), replacing earlier ones.
    void setKnobs(const QJsonObject& knobs);
    void setKnob(const QString& op, const QJsonObject& knob);

    // Recorded requests ("request" lines) and answers ("done" lines), in order.
    QList<QJsonObject> requests() const;
    QList<QJsonObject> answers() const;
    bool waitForRequests(int count, int ms) const;
    bool waitForAnswers(int count, int ms) const;
    // The client has an answer before its "done" line is written: these
    // wait for the lines of the requests `asked`, and find the one of `request`
    // (an empty object while it is not written).
    bool waitForAnswersTo(const QList<QJsonObject>& asked, int ms) const;
    QJsonObject answerTo(const QJsonObject& request) const;

    // A recorded request's header value, or a null string.
    static QString header(const QJsonObject& request, const QString& name);

private:
    QList<QJsonObject> lines(const QString& event) const;

    QString host;
    int port = 0;
    QTemporaryDir dir;
    QProcess process;
    QJsonObject knobs;
    QString failure;
};
