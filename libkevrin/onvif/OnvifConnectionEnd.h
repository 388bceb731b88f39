#pragma once
// How a camera's TCP connection ended. The socket layer reports an orderly
// close and a reset alike as "remote host closed" and has closed its own
// descriptor by then; a second descriptor of the connection, kept here, still
// shows the connection's state.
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
    // True when the peer closed in order (its FIN, or a TLS close before it);
    // false after a reset, an abort or any other socket error, and when the
    // state cannot be read.
    bool closedInOrder() const;
    void release();

private:
    int fd = -1;
};
