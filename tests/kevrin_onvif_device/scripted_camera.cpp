/*
 * Runs the Python camera as a child process and exchanges data with it through files in a
 * temporary folder: knobs go out as JSON, and requests and answers come back as JSON lines in a
 * log. A successful start() has to come first, since it launches the process and learns the port
 * that the addresses are built from. The log is read afresh on each query, so the wait methods
 * simply repeat a query until it is satisfied. They spin the calling thread's event loop
 * meanwhile, which lets commands running on that thread go on.
 */
#include "scripted_camera.h"
#include "spin.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <QSet>

ScriptedCamera::ScriptedCamera(const QString& h)
    : host(h)
{
}

ScriptedCamera::~ScriptedCamera()
{
    // Ends the process before the members are destroyed, so it no longer uses the folder when that
    // is deleted.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
    }
}

bool ScriptedCamera::start()
{
    if (!dir.isValid()) {
        failure = QStringLiteral("no temporary folder");
        return false;
    }
    // The knob file has to exist before the process is launched with its path.
    setKnobs(QJsonObject());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ONVIF_CAMERA_PASSWORD"), QLatin1String(kPassword));
    process.setProcessEnvironment(env);
    // Kept apart so that error text cannot mix with the port line and can be quoted when startup
    // fails.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(QStringLiteral("python3"),
                  {QStringLiteral(ONVIF_CAMERA_DIR "/scripted_camera.py"), QStringLiteral("--host"), host,
                   QStringLiteral("--replies"), QStringLiteral(ONVIF_CAMERA_DIR "/replies"),
                   QStringLiteral("--knobs"), dir.filePath(QStringLiteral("knobs.json")),
                   QStringLiteral("--log"), dir.filePath(QStringLiteral("log.jsonl"))});
    if (!process.waitForStarted(5000)) {
        failure = QStringLiteral("python3 did not start: ") + process.errorString();
        return false;
    }
    QElapsedTimer t;
    t.start();
    // Waits in slices of 100 ms, so an early exit of the script is noticed without sitting out the
    // 30 s.
    while (!process.canReadLine() && t.elapsed() < 30000 && process.state() == QProcess::Running)
        process.waitForReadyRead(100);
    const QByteArray line = process.readLine().trimmed();
    if (!line.startsWith("PORT ")) {
        failure = QStringLiteral("camera did not come up: ") + QString::fromLocal8Bit(process.readAllStandardError());
        return false;
    }
    // "PORT 8123" gives 8123; text that is not a number gives 0, which counts as a failed start.
    port = line.mid(5).toInt();
    return port > 0;
}

QString ScriptedCamera::base() const
{
    return QStringLiteral("http://%1:%2").arg(host).arg(port);
}

QString ScriptedCamera::deviceAddr() const
{
    return base() + QStringLiteral("/onvif/device_service");
}

QString ScriptedCamera::replyText(const QString& fixture) const
{
    QFile f(QStringLiteral(ONVIF_CAMERA_DIR "/replies/") + fixture);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

void ScriptedCamera::setKnobs(const QJsonObject& k)
{
    knobs = k;
    // Written whole and renamed, so the camera never reads half a file.
    QSaveFile f(dir.filePath(QStringLiteral("knobs.json")));
    f.open(QIODevice::WriteOnly);
    f.write(QJsonDocument(knobs).toJson());
    f.commit();
}

void ScriptedCamera::setKnob(const QString& op, const QJsonObject& knob)
{
    // Replaces the whole entry of one operation and keeps the others. Settings from an earlier
    // knob for the same operation are not merged in.
    QJsonObject k = knobs;
    k.insert(op, knob);
    setKnobs(k);
}

// A log that does not exist yet counts as empty, and a line that is not valid JSON has no event
// name and is passed over.
QList<QJsonObject> ScriptedCamera::lines(const QString& event) const
{
    QList<QJsonObject> out;
    QFile f(dir.filePath(QStringLiteral("log.jsonl")));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine();
        // A line still being written has no line end yet.
        if (!line.endsWith('\n'))
            break;
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.value(QStringLiteral("event")).toString() == event)
            out.append(o);
    }
    return out;
}

QList<QJsonObject> ScriptedCamera::requests() const
{
    return lines(QStringLiteral("request"));
}

QList<QJsonObject> ScriptedCamera::answers() const
{
    return lines(QStringLiteral("done"));
}

bool ScriptedCamera::waitForRequests(int count, int ms) const
{
    // More than `count` also satisfies the wait, so a test that needs an exact number has to check
    // it afterwards.
    return spinUntil([&] { return requests().size() >= count; }, ms);
}

bool ScriptedCamera::waitForAnswers(int count, int ms) const
{
    return spinUntil([&] { return answers().size() >= count; }, ms);
}

QJsonObject ScriptedCamera::answerTo(const QJsonObject& request) const
{
    for (const QJsonObject& a : answers())
        if (a.value(QStringLiteral("seq")) == request.value(QStringLiteral("seq")))
            return a;
    return QJsonObject();
}

bool ScriptedCamera::waitForAnswersTo(const QList<QJsonObject>& asked, int ms) const
{
    return spinUntil(
        [&] {
            // Matches by sequence number and not by count, so answers to other requests cannot end
            // the wait early. An empty `asked` is satisfied at once.
            QSet<int> answered;
            for (const QJsonObject& a : answers())
                answered.insert(a.value(QStringLiteral("seq")).toInt());
            for (const QJsonObject& r : asked)
                if (!answered.contains(r.value(QStringLiteral("seq")).toInt()))
                    return false;
            return true;
        },
        ms);
}

QString ScriptedCamera::header(const QJsonObject& request, const QString& name)
{
    // Headers are recorded as name and value pairs; the first match wins, and case is ignored as
    // HTTP requires.
    for (const QJsonValue& v : request.value(QStringLiteral("headers")).toArray()) {
        const QJsonArray pair = v.toArray();
        if (pair.at(0).toString().compare(name, Qt::CaseInsensitive) == 0)
            return pair.at(1).toString();
    }
    return QString();
}
