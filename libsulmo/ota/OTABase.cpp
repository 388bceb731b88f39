/*
 * Downloads one file with libcurl into a part file and renames it into place once the transfer is
 * confirmed. curlDownloadFile() checks its input and the server settings, then lets Transfer set
 * the options and run the transfer, during which libcurl calls back into write() and progress().
 * Other threads influence it through two atomic flags: m_abort ends the current transfer, and
 * m_shut also refuses new ones until startOnThread() clears it. An object carries one transfer at
 * a time, since m_curl and m_progress describe the current one.
 */
#include "OTABase.h"

#include "Logger.h"
#include "UpdateServer.h"

#include <QFile>

#include <curl/curl.h>

#include <cstdio>

LOGGING_CATEGORY("ota")

namespace {

// A low-speed transfer below 1 byte per second for 5 seconds fails.
constexpr long kLowSpeedLimit = 1;
constexpr long kLowSpeedTime = 5;

// FTP closes a completed transfer with reply 226; 200 and 206 are the HTTP codes for full and
// partial content.
bool confirmedByServer(long code)
{
    return code == 200 || code == 206 || code == 226;
}

} // namespace

namespace {

// Where the received bytes go: the part file, up to the bound.
struct Sink
{
    // Borrowed: curlDownloadFile() opens and closes it.
    FILE *out;
    qint64 maxBytes; // 0: no bound
    qint64 written;
    // Set when the bound stopped the transfer, because libcurl reports that and a full disk as the
    // same write error.
    bool tooLarge;
};

} // namespace

// The functions are static because libcurl takes plain function pointers; the object and the sink
// arrive through the client pointers. Being nested and a friend gives access to the private flags.
struct OTABase::Transfer
{
    // A short count ends the transfer with a write error.
    static size_t write(char *data, size_t size, size_t count, void *sink)
    {
        auto *s = static_cast<Sink *>(sink);
        const size_t n = size * count;
        // Compares with the room left, so the sum of both sizes is never formed. With a bound of
        // 65536 and 60000 written, a block of 5536 still fits, while one of 5537 is refused whole.
        if (s->maxBytes > 0 && qint64(n) > s->maxBytes - s->written) {
            s->tooLarge = true;
            return 0;
        }
        const size_t done = std::fwrite(data, 1, n, s->out);
        s->written += qint64(done);
        return done;
    }

    // libcurl calls this at least once a second while the transfer runs; the
    // client pointer is the object, so aborting one service spares the other.
    static int progress(void *client, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                        curl_off_t ulnow)
    {
        auto *self = static_cast<OTABase *>(client);
        // A non-zero return makes libcurl abort. The flags are tested before the caller's
        // function, so an abort works with or without one, and that function can cancel by
        // returning non-zero too.
        if (self->m_abort.load() || self->m_shut.load())
            return 1;
        if (!self->m_progress)
            return 0;
        return self->m_progress(client, double(dltotal), double(dlnow), double(ultotal), double(ulnow));
    }

    // Every option of one download; false when libcurl refuses any of them.
    static bool configure(OTABase *self, CURL *curl, const QByteArray &url, int connectTimeout,
                          int timeout, const UpdateServer &server, Sink *sink)
    {
        // May be a local: libcurl copies string options, so neither this nor the URL has to
        // outlive the function.
        const QByteArray caFile = QFile::encodeName(server.caFile);
        bool ok = curl_easy_setopt(curl, CURLOPT_URL, url.constData()) == CURLE_OK;
        // Limits the transfer, and with the next line any redirect, to the ftp scheme. From here
        // on `ok &&` skips the remaining options after the first refusal.
        ok = ok && curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp") == CURLE_OK;
        ok = ok && curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "ftp") == CURLE_OK;
        // Keeps libcurl from using signals for time-outs, which matters because transfers run on
        // worker threads.
        ok = ok && curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
        ok = ok && curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(connectTimeout)) == CURLE_OK;
        if (timeout > 0)
            ok = ok && curl_easy_setopt(curl, CURLOPT_TIMEOUT, long(timeout)) == CURLE_OK;
        ok = ok && curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
        // 2 requires the certificate to match the host name; the line before requires a trusted
        // chain.
        ok = ok && curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
        // Without a CA file libcurl keeps its default certificate store.
        if (!caFile.isEmpty())
            ok = ok && curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData()) == CURLE_OK;
        ok = ok && curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
        // Progress calls are off by default; without this line progress() would not run and an
        // abort would go unnoticed.
        ok = ok && curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
        ok = ok && curl_easy_setopt(curl, CURLOPT_XFERINFODATA, static_cast<void *>(self)) == CURLE_OK;
        ok = ok && curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedLimit) == CURLE_OK;
        ok = ok && curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kLowSpeedTime) == CURLE_OK;
        ok = ok && curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Transfer::progress) == CURLE_OK;
        ok = ok && curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Transfer::write) == CURLE_OK;
        ok = ok && curl_easy_setopt(curl, CURLOPT_WRITEDATA, static_cast<void *>(sink)) == CURLE_OK;
        // Refused at once when the server announces a larger size; the sink
        // holds the bound when it does not.
        if (sink->maxBytes > 0)
            ok = ok && curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(sink->maxBytes)) == CURLE_OK;
        // Demands TLS for the control and the data connection; a server that does not offer it
        // fails the transfer instead of continuing in plain text.
        ok = ok && curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_ALL)) == CURLE_OK;
        ok = ok && curl_easy_setopt(curl, CURLOPT_FTP_USE_EPSV, 1L) == CURLE_OK;
        ok = ok && curl_easy_setopt(curl, CURLOPT_USERNAME, server.user.constData()) == CURLE_OK;
        ok = ok && curl_easy_setopt(curl, CURLOPT_PASSWORD, server.password.constData()) == CURLE_OK;
        return ok;
    }

    // Runs the configured transfer; true when the server confirmed the file.
    static bool perform(CURL *curl, Sink *sink, const QString &file)
    {
        const CURLcode rc = curl_easy_perform(curl);
        // Tested before the general error, since a refusal by write() surfaces as an ordinary
        // write error. The second condition covers a size the server announced beforehand.
        if (sink->tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
            LOG_ERROR() << QStringLiteral("(otabs) %1 is larger than %2 bytes; download stopped and removed")
                               .arg(file)
                               .arg(sink->maxBytes);
            return false;
        }
        if (rc != CURLE_OK) {
            LOG_ERROR("(otabs) curl easy perform err %d", int(rc));
            return false;
        }
        long code = 0;
        const CURLcode info = curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
        if (info != CURLE_OK || !confirmedByServer(code)) {
            LOG_ERROR("(otabs) curl easy getinfo err (%ld:%s)", code, curl_easy_strerror(info));
            return false;
        }
        return true;
    }
};

OTABase::OTABase(QObject *parent) : QObject(parent) {}

OTABase::~OTABase()
{
    if (m_curl)
        curl_easy_cleanup(static_cast<CURL *>(m_curl));
}

bool OTABase::curlDownloadFile(const QString &url, const QString &file, int connectTimeout, int timeout,
                               void *progressFunction, qint64 maxBytes)
{
    if (url.isEmpty() || file.isEmpty() || connectTimeout <= 0) {
        LOG_ERROR() << QStringLiteral("(otabs) dl file param (%1:%2:%3) err")
                           .arg(loggableUrl(url), file)
                           .arg(connectTimeout);
        return false;
    }
    // m_shut starts as false, so a download without a started thread is possible; after
    // stopOnThread() it is refused.
    if (m_shut.load()) {
        LOG_ERROR() << QStringLiteral("(otabs) download of %1 refused: the service is closing").arg(file);
        return false;
    }
    UpdateServer server;
    QString error;
    if (!UpdateServer::load(&server, &error)) {
        LOG_ERROR() << QStringLiteral("(otabs) update server settings: %1").arg(error);
        return false;
    }
    // Checked before anything is opened: no connection, no file.
    QString reason;
    if (!server.accepts(url, &reason)) {
        LOG_ERROR() << QStringLiteral("(otabs) url %1 refused: %2").arg(loggableUrl(url), reason);
        return false;
    }

    // The file itself is replaced only by a complete download.
    const QByteArray part = QFile::encodeName(file + QStringLiteral(".part"));
    // Truncates a part left by an earlier run, so a download starts from the beginning and is not
    // resumed.
    FILE *out = std::fopen(part.constData(), "wb+");
    if (!out) {
        LOG_ERROR() << QStringLiteral("(otabs) open file %1 fail").arg(QFile::decodeName(part));
        return false;
    }

    if (m_curl) {
        curl_easy_cleanup(static_cast<CURL *>(m_curl));
        m_curl = nullptr;
    }
    // Clears an abort meant for an earlier transfer. m_shut is left alone, so a stop arriving
    // after the check above still ends this transfer at its first progress call.
    m_abort.store(false);
    CURL *curl = curl_easy_init();
    if (!curl) {
        LOG_ERROR("(otabs) curl easy init err");
        std::fclose(out);
        std::remove(part.constData());
        return false;
    }
    m_curl = curl;
    // The void pointer is converted unchecked: a function with a signature other than
    // ProgressFunction would be called wrongly.
    m_progress = reinterpret_cast<ProgressFunction>(progressFunction);

    // A negative bound becomes 0, which write() and configure() take as no bound.
    Sink sink{out, maxBytes > 0 ? maxBytes : 0, 0, false};
    bool ok = Transfer::configure(this, curl, url.toUtf8(), connectTimeout, timeout, server, &sink);
    // libcurl holds its own copy since configure(), so the local password is overwritten before
    // the long-running part.
    server.password.fill('\0');
    if (!ok)
        LOG_ERROR("(otabs) curl easy setopt err");
    else
        ok = Transfer::perform(curl, &sink, file);

    // The handle points at `sink` and through it at `out`, so it goes before the file is closed.
    curl_easy_cleanup(curl);
    m_curl = nullptr;
    m_progress = nullptr;

    // Buffered bytes may reach the disk only now, so a full disk can show up here. This has to
    // precede the rename, or an incomplete file could replace the good one.
    if (std::fclose(out) != 0 && ok) {
        LOG_ERROR() << QStringLiteral("(otabs) write file %1 fail").arg(QFile::decodeName(part));
        ok = false;
    }
    if (ok && std::rename(part.constData(), QFile::encodeName(file).constData()) != 0) {
        LOG_ERROR() << QStringLiteral("(otabs) rename %1 fail").arg(QFile::decodeName(part));
        ok = false;
    }
    if (!ok)
        std::remove(part.constData());
    return ok;
}

void OTABase::abortDownload()
{
    m_abort.store(true);
}

// The order matters. Both flags are set before the wait, so a running transfer ends and a queued
// slot cannot begin another; quit() then takes effect once the current slot returns. On a thread
// that is not running both calls return at once, so closing twice does no harm. Call it from a
// different thread, as a thread cannot wait for itself.
void OTABase::stopOnThread(QThread &thread)
{
    abortDownload();
    m_shut.store(true);
    thread.quit();
    thread.wait();
}
