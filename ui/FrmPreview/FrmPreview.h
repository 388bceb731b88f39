#pragma once
// The live video of the camera under test, with the on-screen display drawn
// over it. GUI thread only.
#include "KNetDevice.h"
#include "OsdInfo.h"

#include <QList>
#include <QMutex>
#include <QSharedPointer>
#include <QWidget>

class FrmPreview : public QWidget
{
    Q_OBJECT
public:
    explicit FrmPreview(QWidget *parent = nullptr);
    ~FrmPreview() override;

    // The channel-0 stream; false while nothing plays.
    bool isPlaying() const;
    bool isOpenStreamTimeout() const;
    bool isStreamExceedMax() const;
    bool isReadStreamTimeout() const;

public slots:
    void start(QSharedPointer<KNetDevice> device);
    void stop();
    void showFullScreen();
    void showNormal();
    void setOsd(OsdInfo osd);
    void appendOsd(OsdInfo osd);
    void removeOsd(QString name);
    void clearOsd();
    void initForm();
    void onConnExceedMax();

signals:
    // The camera refused the stream: too many viewers. At most once per start.
    void sig_connExceedMax();

private:
    bool m_playing = false;
    bool m_exceedMaxArmed = false;
    QList<OsdInfo> m_osd;
    QMutex m_osdLock;
};
