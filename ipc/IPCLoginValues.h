#pragma once
// The installation values a camera's login needs: its login pair and the
// packet key that encrypts the pair. Without them the login cannot be tried,
// and the station says which value is missing instead.
#include <QSharedPointer>
#include <QString>

class KNetDevice;

// The README section that tells how to put the values in place.
extern const char *const kValuesReadmeSection;

// Why the deployment configuration gives no value for `key` (file, key and
// reason, never a value), or empty; the value read is wiped. Sets wholeFile
// when the file itself cannot be read, which says it for every key.
QString deployKeyProblem(const char *key, bool &wholeFile);

// What the device's login lacks (file, key and reason for each value, never
// a value), or empty when it can be tried.
QString missingLoginValues(const QSharedPointer<KNetDevice> &device);
