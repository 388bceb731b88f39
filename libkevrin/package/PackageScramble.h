#pragma once
#include <QString>

// XORs payload byte i with entry i % 16 of the deployment's package scramble
// table ("packageScrambleTable"); the operation is its own inverse. The table
// is read at each call and wiped after use. Returns false, with a message that
// names the key and the file but never the value, when the table is missing
// or malformed; the data is then untouched.
bool packageScramble(char *data, qint64 length, QString *error);
