/*
 * Keeps XML namespace names and related identifiers as compile-time C strings, so that writing a
 * message and matching an answer rest on the same text. XML compares namespace names character by
 * character, so a changed letter case or an added slash makes a different namespace.
 */
#pragma once
// Namespace texts shared by the message builders and the reply reader.
namespace onvifns {
constexpr const char* kSoapEnvelope = "http://www.w3.org/2003/05/soap-envelope";
constexpr const char* kXsi = "http://www.w3.org/2001/XMLSchema-instance";
constexpr const char* kXsd = "http://www.w3.org/2001/XMLSchema";
constexpr const char* kAddressing2004 = "http://schemas.xmlsoap.org/ws/2004/08/addressing";
constexpr const char* kAddressing2005 = "http://www.w3.org/2005/08/addressing";
constexpr const char* kDiscovery = "http://schemas.xmlsoap.org/ws/2005/04/discovery";
// The destination a WS-Discovery message is addressed to, not a namespace: it goes in as element
// text, where kDiscovery qualifies element names.
constexpr const char* kDiscoveryTo = "urn:schemas-xmlsoap-org:ws:2005:04:discovery";
constexpr const char* kSecext =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
constexpr const char* kUtility =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";
constexpr const char* kPasswordDigest =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordDigest";
constexpr const char* kBase64Binary =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0#Base64Binary";
constexpr const char* kSchema = "http://www.onvif.org/ver10/schema";
constexpr const char* kDevice = "http://www.onvif.org/ver10/device/wsdl";
constexpr const char* kNetwork = "http://www.onvif.org/ver10/network/wsdl";
constexpr const char* kMedia = "http://www.onvif.org/ver10/media/wsdl";
// A namespace apart from kMedia, so elements of the same local name in the two media services do
// not match each other.
constexpr const char* kMedia2 = "http://www.onvif.org/ver20/media/wsdl";
constexpr const char* kEvents = "http://www.onvif.org/ver10/events/wsdl";
constexpr const char* kPtz = "http://www.onvif.org/ver20/ptz/wsdl";
constexpr const char* kImaging = "http://www.onvif.org/ver20/imaging/wsdl";
constexpr const char* kAnalytics = "http://www.onvif.org/ver20/analytics/wsdl";
} // namespace onvifns
