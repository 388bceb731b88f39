/*
 * Builds a cJSON tree and prints it once into a caller's buffer. A failed add clears m_ok for good
 * and yields a null node, on which later adds do nothing, so builders can chain calls unchecked
 * and learn the outcome from write().
 */
#include "KJsonBody.h"

#include <string.h>

namespace kmsg {

JsonBody::JsonBody() : m_root(cJSON_CreateObject()), m_ok(m_root != nullptr) {}

JsonBody::~JsonBody() { cJSON_Delete(m_root); }

cJSON *JsonBody::check(cJSON *added)
{
    if (!added)
        m_ok = false;
    return added;
}

void JsonBody::num(cJSON *at, const char *key, int32_t value)
{
    if (at)
        check(cJSON_AddNumberToObject(at, key, value));
}

void JsonBody::flag(cJSON *at, const char *key, int value)
{
    if (at)
        check(cJSON_AddBoolToObject(at, key, value != 0));
}

void JsonBody::text(cJSON *at, const char *key, const QByteArray &value)
{
    if (at)
        check(cJSON_AddStringToObject(at, key, value.constData()));
}

cJSON *JsonBody::object(cJSON *at, const char *key)
{
    return at ? check(cJSON_AddObjectToObject(at, key)) : nullptr;
}

cJSON *JsonBody::arrayWithObject(cJSON *at, const char *key)
{
    cJSON *array = at ? check(cJSON_AddArrayToObject(at, key)) : nullptr;
    if (!array)
        return nullptr;
    cJSON *item = check(cJSON_CreateObject());
    // The array owns the item only once the add succeeds, so a refused item is freed here.
    if (item && !cJSON_AddItemToArray(array, item)) {
        cJSON_Delete(item);
        m_ok = false;
        return nullptr;
    }
    return item;
}

int JsonBody::write(char *buf, int size)
{
    if (!m_ok || !buf || size < 1)
        return 0;
    char *printed = cJSON_PrintUnformatted(m_root);
    if (!printed)
        return 0;
    const size_t n = strlen(printed);
    int result = 0;
    // The closing zero needs room too: 99 characters fit a size of 100 and answer 100, but a size
    // of 99 answers 0.
    if (n < static_cast<size_t>(size)) {
        memcpy(buf, printed, n + 1);
        result = static_cast<int>(n + 1);
    }
    cJSON_free(printed);
    return result;
}

} // namespace kmsg
