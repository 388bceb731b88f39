#pragma once
// Reading camera replies: a missing key or a value that is not accepted ends
// the parse with a failure code; a text is only ever read from a JSON string.
#include <stddef.h>
#include <cjson/cJSON.h>
#include "KText.h"

namespace kmsg {

struct ParseFailure
{
    int code;
};

[[noreturn]] inline void fail(int code) { throw ParseFailure{code}; }

inline const cJSON *item(const cJSON *obj, const char *key) { return cJSON_GetObjectItem(obj, key); }

// Integer of a number (a fraction cut toward zero, saturated); 0 for other types.
inline int intOf(const cJSON *v) { return cJSON_IsNumber(v) ? v->valueint : 0; }

inline const char *textOf(const cJSON *v) { return cJSON_IsString(v) ? v->valuestring : nullptr; }

inline const cJSON *need(const cJSON *obj, const char *key, int code)
{
    const cJSON *v = item(obj, key);
    if (!v)
        fail(code);
    return v;
}

inline int needInt(const cJSON *obj, const char *key, int code) { return intOf(need(obj, key, code)); }

// A text key that must be present and be a string.
inline const char *needText(const cJSON *obj, const char *key, int code)
{
    const char *t = textOf(item(obj, key));
    if (!t)
        fail(code);
    return t;
}

inline const cJSON *needObject(const cJSON *obj, const char *key, int code)
{
    const cJSON *v = item(obj, key);
    if (!cJSON_IsObject(v))
        fail(code);
    return v;
}

inline bool optInt(const cJSON *obj, const char *key, int &out)
{
    const cJSON *v = item(obj, key);
    if (!v)
        return false;
    out = intOf(v);
    return true;
}

inline int intOr(const cJSON *obj, const char *key, int fallback)
{
    optInt(obj, key, fallback);
    return fallback;
}

template <size_t N>
void needField(char (&field)[N], const cJSON *obj, const char *key, int code)
{
    kSetText(field, needText(obj, key, code));
}

template <size_t N>
void optField(char (&field)[N], const cJSON *obj, const char *key)
{
    if (const char *t = textOf(item(obj, key)))
        kSetText(field, t);
}

} // namespace kmsg
