/*
 * Builds the JSON text that answers a debug query. The system figures and the service array are
 * hung under one root object, which is printed and then deleted, so the caller is left with the
 * text alone.
 */
#include "ss_control_debug.h"

#include <cjson/cJSON.h>
#include <stdio.h>

#include "lumv_log.h"

namespace {

cJSON *systemInfo(const streams_service_memory_info *mem)
{
    cJSON *o = cJSON_CreateObject();
    if (!o)
        return nullptr;
    cJSON_AddNumberToObject(o, "openmempool", mem->openmempool);
    cJSON_AddNumberToObject(o, "max_mem_size", mem->max_mem_size);
    cJSON_AddNumberToObject(o, "connect_mem_size", mem->connect_mem_size);
    // The send budget a connection really gets.
    cJSON_AddNumberToObject(o, "realconnect_mem_size", ssystem_get_channel_memlen());
    cJSON_AddNumberToObject(o, "allmax_connect_counts", mem->allmax_connect_counts);
    cJSON_AddNumberToObject(o, "max_malloc_mem_size", mem->max_malloc_mem_size);
    cJSON_AddNumberToObject(o, "used_mem_size", mem->used_mem_size);
    cJSON_AddNumberToObject(o, "used_mem_data_size", mem->used_mem_data_size);
    return o;
}

} // namespace

extern "C" {

char *ss_ctrl_build_set_debuginfo_info(long long timestamp, const char *version,
                                       const streams_service_memory_info *mem, void *service_info)
{
    cJSON *services = static_cast<cJSON *>(service_info);
    cJSON *root = cJSON_CreateObject();
    cJSON *sys = mem ? systemInfo(mem) : nullptr;
    // A NULL mem also ends here, since it yields no system object. The service array is deleted as
    // well, because it belongs to this function from the call on, even on failure.
    if (!root || !sys) {
        LUMV_LOGE("cJSON_Ss_CreateObject err\n");
        cJSON_Delete(root);
        cJSON_Delete(sys);
        cJSON_Delete(services);
        return nullptr;
    }
    if (!services)
        services = cJSON_CreateArray();
    if (!services) {
        LUMV_LOGE("cJSON_CreateArray err\n");
        cJSON_Delete(root);
        cJSON_Delete(sys);
        return nullptr;
    }
    cJSON_AddStringToObject(root, "operation", "set_debuginfo_info");
    // Written as an integer: a double would print large ticks with an exponent.
    char ts[32];
    snprintf(ts, sizeof ts, "%lld", timestamp);
    cJSON_AddRawToObject(root, "timestamp", ts);
    cJSON_AddStringToObject(root, "version", version ? version : "");
    cJSON_AddItemToObject(root, "system_info", sys);
    cJSON_AddItemToObject(root, "service_info", services);
    char *text = cJSON_PrintUnformatted(root);
    // The root owns both attached parts, so this one delete frees the whole tree; the printed text
    // is a separate allocation.
    cJSON_Delete(root);
    return text;
}

void ss_ctrl_text_free(char *text)
{
    // The text came from cJSON's allocator, which can be replaced through hooks, so it must go
    // back through cJSON's own free.
    cJSON_free(text);
}

} // extern "C"
