/*
 * Turns the login group into a checked UpdateServer, builds that server's URLs and decides whether
 * a given URL points at it. load goes first, since url and accepts work on the host and port it
 * stores. The server values and the publisher key come through readValue, while URLs are taken
 * apart by libcurl's URL parser, in accepts as in loggableUrl.
 */
#include "UpdateServer.h"

#include "zd_logins.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <memory>

namespace {

const char *kGroup = "update";
constexpr int kLoggedUrlMax = 300;

// One value of the group; a missing optional key leaves `out` empty.
bool readValue(const char *key, bool required, QByteArray *out, QString *error)
{
    char value[4096];
    char err[512] = {};
    const int rc = zd_logins_get(kGroup, key, value, sizeof value, err, sizeof err);
    if (rc == ZD_LOGINS_OK) {
        *out = QByteArray(value);
        std::fill(std::begin(value), std::end(value), '\0');
        return true;
    }
    out->clear();
    // Optional covers just the absent key: any other failure is an error for an optional key too.
    if (rc == ZD_LOGINS_NO_KEY && !required)
        return true;
    if (error)
        *error = QString::fromUtf8(err);
    return false;
}

struct UrlDeleter
{
    void operator()(CURLU *u) const { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// One part of a parsed URL; false when the URL does not have it.
bool urlPart(CURLU *u, CURLUPart part, unsigned flags, QString *out)
{
    char *text = nullptr;
    if (curl_url_get(u, part, &text, flags) != CURLUE_OK || !text)
        return false;
    *out = QString::fromUtf8(text);
    curl_free(text);
    return true;
}

UrlHandle parse(const QString &url)
{
    // With no flags set, libcurl does not guess a scheme, so text without one is refused and
    // yields null.
    UrlHandle u(curl_url());
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.toUtf8().constData(), 0) != CURLUE_OK)
        return nullptr;
    return u;
}

// libcurl gives an IPv6 host in brackets, while the settings may have it either way. load and
// accepts both strip them, so the host comparison is of like with like.
QString bare(QString host)
{
    if (host.startsWith('[') && host.endsWith(']'))
        host = host.mid(1, host.size() - 2);
    return host;
}

} // namespace

// The fields are filled one after another, so after a false return `server` may hold part of the
// new values and must not be used. `error` may be null.
bool UpdateServer::load(UpdateServer *server, QString *error)
{
    QByteArray host, port, caFile, maxInstaller;
    if (!readValue("host", true, &host, error) || !readValue("port", false, &port, error)
        || !readValue("user", true, &server->user, error)
        || !readValue("password", true, &server->password, error)
        || !readValue("caFile", false, &caFile, error)
        || !readValue("maxInstallerMiB", false, &maxInstaller, error))
        return false;
    server->host = bare(QString::fromUtf8(host).trimmed());
    if (server->host.isEmpty()) {
        if (error)
            *error = QStringLiteral("update server host is empty (%1)").arg(QString::fromUtf8(zd_logins_path()));
        return false;
    }
    server->port = kFactoryPort;
    // An absent port keeps the factory one. A value of blanks is not empty, so it reaches toInt,
    // fails there and is reported instead of falling back.
    if (!port.isEmpty()) {
        bool ok = false;
        const int value = port.trimmed().toInt(&ok);
        if (!ok || value <= 0 || value > 65535) {
            if (error)
                *error = QStringLiteral("update server port is not a port number (%1)")
                             .arg(QString::fromUtf8(zd_logins_path()));
            return false;
        }
        server->port = value;
    }
    server->caFile = QString::fromUtf8(caFile);
    server->maxInstallerBytes = qint64(kDefaultMaxInstallerMiB) << 20;
    if (!maxInstaller.isEmpty()) {
        bool ok = false;
        const int mib = maxInstaller.trimmed().toInt(&ok);
        if (!ok || mib <= 0 || mib > kLargestMaxInstallerMiB) {
            if (error)
                *error = QStringLiteral("\"maxInstallerMiB\" of [update] is not a whole number from 1 to %1 (%2)")
                             .arg(kLargestMaxInstallerMiB)
                             .arg(QString::fromUtf8(zd_logins_path()));
            return false;
        }
        // Widened before the shift: the largest setting, 65536 MiB, is 68719476736 bytes and would
        // overflow a 32-bit int.
        server->maxInstallerBytes = qint64(mib) << 20;
    }
    return true;
}

QString UpdateServer::url(const QString &path) const
{
    // Without brackets the colons of an IPv6 host would run into the one before the port.
    const QString h = host.contains(':') ? QStringLiteral("[%1]").arg(host) : host;
    return QStringLiteral("ftp://%1:%2%3").arg(h).arg(port).arg(path);
}

// `reason` is written without a null check, so unlike `error` in load it must point to a string.
// It is left alone on success.
bool UpdateServer::accepts(const QString &url, QString *reason) const
{
    UrlHandle u = parse(url);
    QString scheme, value, urlHost, urlPort;
    if (!u) {
        *reason = QStringLiteral("not a URL");
        return false;
    }
    if (!urlPart(u.get(), CURLUPART_SCHEME, 0, &scheme) || scheme.compare("ftp", Qt::CaseInsensitive) != 0) {
        *reason = QStringLiteral("not an ftp URL");
        return false;
    }
    if (urlPart(u.get(), CURLUPART_USER, 0, &value) || urlPart(u.get(), CURLUPART_PASSWORD, 0, &value)
        || urlPart(u.get(), CURLUPART_OPTIONS, 0, &value)) {
        *reason = QStringLiteral("user information in the URL");
        return false;
    }
    if (!urlPart(u.get(), CURLUPART_HOST, 0, &urlHost) || bare(urlHost).compare(host, Qt::CaseInsensitive) != 0) {
        *reason = QStringLiteral("not the update server");
        return false;
    }
    // CURLU_DEFAULT_PORT supplies 21 for an ftp URL that names no port, so such a URL passes only
    // when the configured port is 21.
    if (!urlPart(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT, &urlPort) || urlPort.toInt() != port) {
        *reason = QStringLiteral("not the update server's port");
        return false;
    }
    return true;
}

bool loadPublisherKey(QByteArray *key, QString *error)
{
    QByteArray hex;
    if (!readValue("publicKey", true, &hex, error))
        return false;
    hex = hex.trimmed();
    const QByteArray raw = QByteArray::fromHex(hex);
    // fromHex skips what is not hex, so the length and digits are checked here.
    bool digits = !hex.isEmpty();
    for (char c : hex)
        digits = digits && std::isxdigit(static_cast<unsigned char>(c));
    // `key` is set only past this test, so a failed call leaves the caller's key as it was.
    if (!digits || hex.size() != 64 || raw.size() != 32) {
        if (error)
            *error = QStringLiteral("publisher key \"publicKey\" of [update] is not 64 hex digits (%1)")
                         .arg(QString::fromUtf8(zd_logins_path()));
        return false;
    }
    *key = raw;
    return true;
}

QString loggableUrl(const QString &url)
{
    QString shown;
    if (UrlHandle u = parse(url)) {
        curl_url_set(u.get(), CURLUPART_USER, nullptr, 0);
        curl_url_set(u.get(), CURLUPART_PASSWORD, nullptr, 0);
        curl_url_set(u.get(), CURLUPART_OPTIONS, nullptr, 0);
        if (!urlPart(u.get(), CURLUPART_URL, 0, &shown))
            shown = QStringLiteral("(url not shown)");
    } else {
        // What the parser cannot split may hold a login anywhere.
        shown = url.contains('@') ? QStringLiteral("(url not shown)") : url;
    }
    // Cut only after the user information is gone: cutting first could drop the "@" that the
    // branch above looks for. Control characters then become "?", so a URL stays on one log line.
    shown.truncate(kLoggedUrlMax);
    for (QChar &c : shown)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = '?';
    return shown;
}
