#pragma once
// One JSON command body under construction. Every add is checked; a body with
// a failed add, or one that does not fit the caller's buffer, is not built.
#include <stddef.h>
#include <stdint.h>
#include <cjson/cJSON.h>
#include <QByteArray>

namespace kmsg {

class JsonBody
{
public:
    JsonBody();
    ~JsonBody();
    JsonBody(const JsonBody &) = delete;
    JsonBody &operator=(const JsonBody &) = delete;

    cJSON *root() const { return m_root; }
    void num(cJSON *at, const char *key, int32_t value);
    void flag(cJSON *at, const char *key, int value);
    void text(cJSON *at, const char *key, const QByteArray &value);
    cJSON *object(cJSON *at, const char *key);
    // An array holding one object under key; answers the object.
    cJSON *arrayWithObject(cJSON *at, const char *key);
    void fail() { m_ok = false; }

    // Prints the body compact into buf when it fits with its closing zero;
    // answers the length with the zero, or 0 with buf untouched.
    int write(char *buf, int size);

private:
    cJSON *check(cJSON *added);
    cJSON *m_root;
    bool m_ok;
};

// Text of a fixed char field: up to its first zero, at most N - 1 bytes.
template <size_t N>
QByteArray fieldText(const char (&field)[N])
{
    size_t n = 0;
    while (n < N - 1 && field[n])
        ++n;
    return QByteArray(field, static_cast<int>(n));
}

} // namespace kmsg
