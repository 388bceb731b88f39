#pragma once
// Outgoing SOAP 1.2 messages of the ONVIF client: request templates embedded
// under ":/onvifsend/", message identifiers and the WS-Security UsernameToken.
#include <QByteArray>
#include <QString>
#include <QStringList>

// The template's whole content followed by one CR LF; empty when it cannot be opened.
QByteArray readTemplateFile(const QString& path);

// Fills a template in one pass: "%1" takes `markup` as it is (a security
// header, a UsernameToken or a message identifier built by this library),
// "%2" onward take `values` XML-escaped. A value is never scanned again, so a
// value holding "%3" stays literal. Placeholders without a value stay as they are.
QByteArray fillTemplate(const QByteArray& templateBytes, const QString& markup,
                        const QStringList& values = QStringList());

// Escapes text for XML element content and double-quoted attribute values.
QString xmlEscaped(const QString& text);

// A new random UUID, 36 lower-case characters without braces.
QString createMessageUuid();

// Username, password digest, nonce and creation time of a WS-Security
// UsernameToken (password digest profile). The password itself is never output.
QString buildUsernameToken(const QString& userName, const QString& password);

// The s:Header lines carrying a Security element around `usernameToken`.
QString buildSecurityHeader(const QString& usernameToken);

// A generic envelope; with `emptyElement` `body` is an operation name of the
// device service written as one empty element, otherwise body markup.
QString buildSoapEnvelope(const QString& header, const QString& body, bool emptyElement);

// The WS-Discovery Probe for network video transmitters with a new message identifier.
QByteArray buildProbeEnvelope();
