#pragma once
// Small file, process and socket helpers of the self-update tests.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace sulmotest {

// Runs `program` to its end (at most 30 s); false with its output in `error`.
bool run(const QString &program, const QStringList &args, QString *error);

QByteArray readFile(const QString &path);
// Writes `data`, making missing folders; `mode` as for chmod.
bool writeFile(const QString &path, const QByteArray &data, int mode = 0644);

// A TCP port on 127.0.0.1 that nobody listens on right now.
int freeTcpPort();

// A TCP port on 127.0.0.1 held bound, without listening, while the object
// lives: a connection to it is refused, and no other peer of a test running
// at the same time can take the port meanwhile.
class ClosedPort
{
public:
    ClosedPort();
    ~ClosedPort();
    ClosedPort(const ClosedPort &) = delete;
    ClosedPort &operator=(const ClosedPort &) = delete;

    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

// A listening socket that tells whether anybody connected to it.
class Listener
{
public:
    Listener() = default;
    ~Listener();
    Listener(const Listener &) = delete;
    Listener &operator=(const Listener &) = delete;

    // `port` 0 picks a free one.
    bool listen(const char *address, int port = 0);
    int port() const { return m_port; }
    bool wasConnected();

private:
    int m_fd = -1;
    int m_port = 0;
};

} // namespace sulmotest
