#pragma once
// Camera side of the search: answers search requests with the camera's search
// JSON, announces it periodically for sniffers, and hands network settings and
// factory-test-mode requests addressed to its MAC to the caller. Answers are
// broadcast on the interface the request came in by, so a station in another
// subnet of the same link hears them.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct sadp_responder sadp_responder;

typedef struct sadp_responder_param_s {
    uint16_t request_port;          /* searches and set-up requests arrive here, on every interface */
    const char* announce_ip;        /* broadcast address announcements go to; NULL: no announcements */
    const char* announce_ifname;    /* interface they leave by; NULL: as routed */
    uint16_t announce_port;
    unsigned announce_interval_ms;  /* at least 100 */
    uint8_t mac[6];                 /* the camera's hardware address: requests must name it */
    const char* search_json;        /* one JSON object */
    /* Result codes go back to the station; 100 is success. Run on the responder's thread. */
    int (*on_set_eth)(void* user, const char* json, unsigned len);
    int (*on_factory_test_mode)(void* user, int mode);
    void* user;
} sadp_responder_param_s;

/* NULL when a parameter is bad or the socket cannot be opened. */
sadp_responder* sadp_responder_start(const sadp_responder_param_s* param);
/* Replaces the search JSON (for example after new network settings); 0 on success. */
int sadp_responder_set_search_json(sadp_responder* responder, const char* json);
/* Number of search requests answered so far. */
unsigned sadp_responder_answered(sadp_responder* responder);
/* Stops the thread and frees the responder. */
void sadp_responder_stop(sadp_responder* responder);

#ifdef __cplusplus
}
#endif
