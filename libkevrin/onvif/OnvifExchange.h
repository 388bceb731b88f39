#pragma once
// The round trip every operation object makes: post a body to one of the
// device's service addresses with a bounded wait, check the reply with the
// device's checkData, and parse the answer.
#include <QByteArray>
#include <QString>
#include <QStringList>

class OnvifDevice;
class OnvifQuery;
class QDomDocument;

// The template ":/onvifsend/<name>.xml" filled in one pass: `markup` (a
// security header or token built by this library) into "%1", `values`
// XML-escaped into "%2" onward.
QByteArray onvifTemplate(const QString& name, const QString& markup, const QStringList& values = QStringList());

struct OnvifAnswer {
    bool checked = false;   // checkData's verdict
    bool parsed = false;    // the body, whatever the verdict, loaded into the query as XML
};

// An empty `addr` sends nothing (and the answer is neither checked nor parsed).
// A checked answer that the query refuses, or whose envelope does not declare
// the namespace `needs` (when given) that the caller's parser looks in, is not
// parsed and is logged as one Warning naming the device and the reason.
OnvifAnswer exchangeWith(OnvifDevice* device, const QString& addr, const QByteArray& body, int timeout,
                         const QString& flag, OnvifQuery& query, const char* needs = nullptr);

// True when the document holds an element named `element` (any prefix) and no SOAP fault.
bool answerHolds(const QDomDocument& document, const QString& element);

// The text of a double in the shortest form that reads back as the same number.
QString shortestNumber(double value);
