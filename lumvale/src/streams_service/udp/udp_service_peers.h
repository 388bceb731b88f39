#pragma once
// The server side of the receive lanes: one peer per source address, made
// by the first datagram that opens a session, and datagrams of a new
// session held back while the old peer of the same address is being closed.
#include <stddef.h>
#include <stdint.h>

#include <deque>
#include <string>

#include "udp_service_internal.h"

// A datagram waiting for the closing peer of its address to go.
struct udp_held_datagram {
    uint32_t server;
    uint32_t ip;
    uint16_t port;
    uint64_t at;
    std::string data;
};

// Owned by the lane of the servers concerned.
struct udp_held_queue {
    std::deque<udp_held_datagram> items;
    size_t bytes = 0;

    bool has(uint32_t server, uint32_t ip, uint16_t port) const;
    void push(uint32_t server, uint32_t ip, uint16_t port, const char *buf, size_t n);
};

/* Delivers a peer's complete frames to its server's onmessage. */
void udp_deliver_peer(tree_node *peer);

/* A datagram that arrived on a server's socket from ip:port: fed to that
   source's peer (made when the datagram opens a session) and delivered, or
   held while an old peer of the address is closing. */
void udp_server_datagram(udp_serviceinfo *svc, tree_node *server, uint32_t ip, uint16_t port, const char *buf,
                         size_t n, udp_held_queue *held);

/* Held datagrams whose old peer is gone start their new peer, in arrival
   order; too old ones or those of a closed server are dropped. */
void udp_run_held(udp_serviceinfo *svc, udp_held_queue *held);
