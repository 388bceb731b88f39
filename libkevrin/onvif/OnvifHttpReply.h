#pragma once
// One HTTP/1.1 exchange with a camera over a socket of the calling thread,
// seen by its callers as a QNetworkReply. The socket is read only as it
// fills, one piece at a time, and every piece's decoded body is announced
// at once (readyRead), so a bound watching the reply meets an oversized
// answer while it arrives, chunked or not, and nothing is read ahead.
#include "OnvifConnectionEnd.h"
#include "OnvifHttpParser.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QNetworkReply>
#include <QNetworkRequest>

class OnvifHttpReply : public QNetworkReply
{
    Q_OBJECT
public:
    static constexpr int kPiece = 16 * 1024;   // read from the socket at a time

    // Sends `method` ("GET" or "POST") with `request`'s URL and headers and
    // `body`, once the caller's event loop runs. Only http and https URLs.
    OnvifHttpReply(const QByteArray& method, const QNetworkRequest& request, const QByteArray& body,
                   QObject* parent = nullptr);
    ~OnvifHttpReply() override;

    void abort() override;
    qint64 bytesAvailable() const override;

signals:
    // The status line and headers grew beyond `bound` bytes; the reply then
    // fails as too large.
    void headTooLarge(qint64 bound);

protected:
    qint64 readData(char* data, qint64 maxSize) override;

private:
    void start();
    void send();
    void readSocket();
    // False once the reply has finished (or a watcher aborted it).
    bool progress(int bodyBefore);
    void takeHead();
    void peerClosed();
    void socketFailed(QAbstractSocket::SocketError error);
    void complete();
    void finish(NetworkError code, const QString& text);

    QByteArray payload;   // the request, until it is written
    QAbstractSocket* socket = nullptr;
    OnvifConnectionEnd connectionEnd;
    OnvifHttpParser parser;
    QByteArray buffer;     // decoded body; read from readPos on
    qint64 readPos = 0;
    bool headTaken = false;
};
