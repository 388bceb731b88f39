#pragma once
// The live picture of one camera channel: bound to the camera with init,
// running after start, showing the chosen stream between playStart and
// playStop. Reading and decoding happen on a thread of the widget's own,
// which opens the stream by the camera's stream transport: 4 switches the
// live stream on over the command connection, 1 opens a connection for the
// stream, 2 plays the camera's first RTSP address.
#include <QSharedPointer>

#include "AbstractVideoWidget.h"
#include "KNetDevice.h"
#include "KTypes.h"

class MELVANE_EXPORT LiveVideoWidget : public AbstractVideoWidget
{
    Q_OBJECT
public:
    explicit LiveVideoWidget(KTransportProtocol transport, QWidget *parent = nullptr);
    ~LiveVideoWidget() override;

    // streamMask: bit n allows stream n. True when the widget is bound.
    bool init(const QSharedPointer<KNetDevice> &device, int channel, int streamMask);
    // True when the widget runs (bound and the library is up).
    bool start();
    // Opens and shows stream n; false when it is not allowed or not running.
    bool playStart(int stream);
    // Closes the stream; clearPicture also blanks the widget.
    void playStop(bool clearPicture);
    // Ends the reading thread (it closes the stream without holding the caller).
    void stop(bool clearPicture);

    // No picture within the decoding record's open time-out after playStart.
    bool isOpenStreamTimeout() const;
    // The camera refused the stream connection for its viewer limit.
    bool isStreamExceedMax() const;
    // Pictures came, then no frame for the decoding record's read time-out.
    bool isReadStreamTimeout() const;

private:
    void clearPicture();

    KTransportProtocol transport;
    QSharedPointer<KNetDevice> device;
    int channel = -1;
    int streamMask = 0;
    bool bound = false;
    bool running = false;
};
