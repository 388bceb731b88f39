#pragma once
// IPv4 address, netmask and service address texts shared by the ONVIF classes.
#include <QString>

// The first dotted IPv4 address in `text`, or `text` unchanged when there is none.
QString findIPv4Address(const QString& text);
// True when the whole of `text` is four decimal octets of 0 to 255.
bool isIPv4Address(const QString& text);
// Leading one bits of a dotted netmask; 0 for a text without four parts.
int netmaskToPrefix(const QString& mask);
QString prefixToNetmask(int prefix);
QString ipv4ToText(int address);
// 0 when `text` is not a dotted IPv4 address.
uint textToIpv4(const QString& text);
// Item `index` of `text` split at blanks, or empty when there are not that many.
QString splitItem(const QString& text, int index);
// `address` as every text and log line names it: without the user name and
// password of its authority, and with the values of the parameters after its
// host that carry a user name or password (pwd, pass, passwd, password, user,
// username, in any case) masked; the rest of the text stays as it is.
// Addresses from cameras and settings may hold a raw '/', '?', '#', '@' or
// '&' inside a password: where a text reads two ways, more is masked (the
// rules are beside the code). A parameter starts after any '/', '&', ';', '?'
// or '#' after the host, in the path as in the query, and the text is also
// read with its escapes decoded once and twice ("%26pwd%3D", "%2526pwd%253D"),
// as a camera may split it any of these ways. "scheme:/" reads as "scheme://".
QString addressWithoutCredentials(const QString& address);
