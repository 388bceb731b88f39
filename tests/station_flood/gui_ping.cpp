// How soon a window's thread takes its events: pings the window the way a
// window manager asks whether a program still responds (a WM_PROTOCOLS
// ping, which the toolkit answers from the thread that runs the window's
// timers and events) every interval, one at a time, for the given seconds,
// and fails when an answer took longer than the limit.
//
//   gui_ping WINDOW SECONDS LIMIT_MS [INTERVAL_MS]
//
// Prints the number of pings and the longest and median round trip.
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <vector>

namespace {

long long nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
    free(r);
    return a;
}

// Waits at most untilMs for the answer to ping `stamp`; true when it came.
bool awaitAnswer(xcb_connection_t *c, xcb_atom_t ping, uint32_t stamp, long long untilMs)
{
    for (;;) {
        while (xcb_generic_event_t *e = xcb_poll_for_event(c)) {
            bool answered = false;
            if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto *m = reinterpret_cast<xcb_client_message_event_t *>(e);
                answered = m->format == 32 && m->data.data32[0] == ping && m->data.data32[1] == stamp;
            }
            free(e);
            if (answered)
                return true;
        }
        if (xcb_connection_has_error(c))
            return false;
        const long long left = untilMs - nowMs();
        if (left <= 0)
            return false;
        pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
        poll(&p, 1, int(std::min<long long>(left, 100)));
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: gui_ping WINDOW SECONDS LIMIT_MS [INTERVAL_MS]\n");
        return 2;
    }
    const xcb_window_t window = xcb_window_t(strtoul(argv[1], nullptr, 0));
    const long long seconds = atoll(argv[2]), limitMs = atoll(argv[3]);
    const long long intervalMs = argc > 4 ? atoll(argv[4]) : 50;
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        fprintf(stderr, "gui_ping: no X display\n");
        xcb_disconnect(c);
        return 2;
    }
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    // The answer goes to the root window, to whoever watches it or its children.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
    const xcb_atom_t protocols = atom(c, "WM_PROTOCOLS"), ping = atom(c, "_NET_WM_PING");

    std::vector<long long> trips;
    long long longest = 0;
    const long long end = nowMs() + seconds * 1000;
    for (uint32_t stamp = 1; nowMs() < end; ++stamp) {
        xcb_client_message_event_t m{};
        m.response_type = XCB_CLIENT_MESSAGE;
        m.format = 32;
        m.window = window;
        m.type = protocols;
        m.data.data32[0] = ping;
        m.data.data32[1] = stamp;
        m.data.data32[2] = window;
        const long long sent = nowMs();
        xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&m));
        xcb_flush(c);
        // The first answer shows that the window answers pings at all.
        const long long waitMs = trips.empty() ? std::max(limitMs, 10000LL) : limitMs + 10000;
        if (!awaitAnswer(c, ping, stamp, sent + waitMs)) {
            fprintf(stderr, "gui_ping: ping %u not answered within %lld ms\n", stamp, waitMs);
            xcb_disconnect(c);
            return 1;
        }
        const long long trip = nowMs() - sent;
        trips.push_back(trip);
        longest = std::max(longest, trip);
        const long long next = sent + intervalMs;
        while (nowMs() < next)
            poll(nullptr, 0, int(next - nowMs()));
    }
    std::vector<long long> sorted = trips;
    std::sort(sorted.begin(), sorted.end());
    const long long median = sorted.empty() ? 0 : sorted[sorted.size() / 2];
    printf("gui_ping: %zu pings, longest %lld ms, median %lld ms\n", trips.size(), longest, median);
    xcb_disconnect(c);
    if (trips.empty() || longest > limitMs) {
        fprintf(stderr, "gui_ping: the window took %lld ms to answer (at most %lld)\n", longest, limitMs);
        return 1;
    }
    return 0;
}
