// How soon a window's thread takes its events: pings the window the way a
// window manager asks whether a program still responds (a WM_PROTOCOLS
// ping, which the toolkit answers from the thread that runs the window's
// timers and events) every 50 ms, one at a time, for the given seconds,
// and fails when the window held an answer longer than the limit.
//
//   gui_ping WINDOW SECONDS LIMIT_MS [WINDOW_PID [PID...]]
//
// The window is charged a round trip less the time that the main threads of
// the given processes (the window's program, the X server) and this one
// spent ready to run but waiting for a processor: on a loaded machine that
// share is the machine's, while work or a wait on the window's thread stays
// charged. Prints the number of pings and the longest and median round trip.
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <poll.h>
#include <string>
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

// What a thread's schedstat says: nanoseconds on a processor and ready to
// run but waiting for one; zeros when the kernel does not say.
struct Sched {
    long long onCpuNs = 0, waitingNs = 0;
};

Sched schedOf(const std::string &schedstat)
{
    std::ifstream in(schedstat);
    Sched s;
    if (!(in >> s.onCpuNs >> s.waitingNs))
        return Sched{};
    return s;
}

std::vector<Sched> schedOf(const std::vector<std::string> &threads)
{
    std::vector<Sched> all;
    for (const std::string &t : threads)
        all.push_back(schedOf(t));
    return all;
}

// How the window's thread spent an answer's wait, sampled: its state and,
// where it is in one, its system call's number ("S 7" sleeps in poll, "D -1"
// waits for a page, "R running" works).
class StateSamples
{
public:
    explicit StateSamples(const std::string &task) : task(task) {}
    void clear() { counts.clear(); }
    void take()
    {
        if (task.empty())
            return;
        std::ifstream statFile(task + "/stat"), syscallFile(task + "/syscall");
        std::string stat, call;
        std::getline(statFile, stat);
        syscallFile >> call;
        const size_t name = stat.rfind(')'); // the state follows the thread's name
        const char state = name != std::string::npos && name + 2 < stat.size() ? stat[name + 2] : '?';
        ++counts[std::string(1, state) + " " + call];
    }
    void print() const
    {
        for (const auto &c : counts)
            fprintf(stderr, "gui_ping:   the window's thread %s: %d samples\n", c.first.c_str(), c.second);
    }

private:
    std::string task;
    std::map<std::string, int> counts;
};

// Waits at most untilMs for the answer to ping `stamp`; true when it came.
bool awaitAnswer(xcb_connection_t *c, xcb_atom_t ping, uint32_t stamp, long long untilMs, StateSamples &samples)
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
        poll(&p, 1, int(std::min<long long>(left, 5)));
        samples.take();
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: gui_ping WINDOW SECONDS LIMIT_MS [PID...]\n");
        return 2;
    }
    const xcb_window_t window = xcb_window_t(strtoul(argv[1], nullptr, 0));
    const long long seconds = atoll(argv[2]), limitMs = atoll(argv[3]);
    const long long intervalMs = 50;
    std::vector<std::string> threads{"/proc/thread-self/schedstat"};
    for (int i = 4; i < argc; ++i)
        threads.push_back(std::string("/proc/") + argv[i] + "/task/" + argv[i] + "/schedstat");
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

    StateSamples samples(argc > 4 ? std::string("/proc/") + argv[4] + "/task/" + argv[4] : std::string());
    std::vector<long long> trips;
    long long longest = 0, longestCharged = 0;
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
        const std::vector<Sched> before = schedOf(threads);
        samples.clear();
        xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&m));
        xcb_flush(c);
        // The first answer shows that the window answers pings at all.
        const long long waitMs = trips.empty() ? std::max(limitMs, 10000LL) : limitMs + 10000;
        if (!awaitAnswer(c, ping, stamp, sent + waitMs, samples)) {
            fprintf(stderr, "gui_ping: ping %u not answered within %lld ms\n", stamp, waitMs);
            xcb_disconnect(c);
            return 1;
        }
        const long long trip = nowMs() - sent;
        const std::vector<Sched> after = schedOf(threads);
        long long machineMs = 0;
        for (size_t i = 0; i < threads.size(); ++i)
            machineMs += (after[i].waitingNs - before[i].waitingNs) / 1000000;
        trips.push_back(trip);
        longest = std::max(longest, trip);
        const long long charged = std::max(0LL, trip - machineMs);
        if (charged > longestCharged) {
            longestCharged = charged;
            if (charged > limitMs) {
                // Names the cause of a red run: work or a wait on the window's thread.
                fprintf(stderr, "gui_ping: ping %u took %lld ms, %lld ms of them waiting for a processor;", stamp, trip,
                        machineMs);
                for (size_t i = 0; i < threads.size(); ++i)
                    fprintf(stderr, " %s on a processor %lld ms, waiting %lld ms;", threads[i].c_str(),
                            (after[i].onCpuNs - before[i].onCpuNs) / 1000000,
                            (after[i].waitingNs - before[i].waitingNs) / 1000000);
                fprintf(stderr, "\n");
                samples.print();
            }
        }
        const long long next = sent + intervalMs;
        while (nowMs() < next)
            poll(nullptr, 0, int(next - nowMs()));
    }
    std::vector<long long> sorted = trips;
    std::sort(sorted.begin(), sorted.end());
    const long long median = sorted.empty() ? 0 : sorted[sorted.size() / 2];
    printf("gui_ping: %zu pings, longest %lld ms (the window's share %lld ms), median %lld ms\n", trips.size(),
           longest, longestCharged, median);
    xcb_disconnect(c);
    if (trips.empty() || longestCharged > limitMs) {
        fprintf(stderr, "gui_ping: the window held an answer %lld ms (at most %lld)\n", longestCharged, limitMs);
        return 1;
    }
    return 0;
}
