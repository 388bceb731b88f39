#pragma once
// How a camera's TCP connection ended. The socket layer reports an orderly
// close and a reset alike as "remote host closed" and has closed its own
// descriptor by then; a second descriptor of the connection, kept here, still
// shows the connection's state and its pending error.
#include <QtGlobal>

class OnvifConnectionEnd
{
public:
    OnvifConnectionEnd() = default;
    ~OnvifConnectionEnd();
    OnvifConnectionEnd(const OnvifConnectionEnd&) = delete;
    OnvifConnectionEnd& operator=(const OnvifConnectionEnd&) = delete;

    // Keeps a second descriptor of the connected socket `descriptor`.
    void watch(qintptr descriptor);
    // True when the peer closed in order (its FIN, or a TLS close before it),
    // whatever came after the FIN and however late this is asked; false after
    // a reset before any FIN, an abort or any other socket error, and when
    // the state cannot be read. Takes the connection's pending error: ask once,
    // when the socket layer has reported the close.
    bool closedInOrder();
    void release();

private:
    int fd = -1;
};
