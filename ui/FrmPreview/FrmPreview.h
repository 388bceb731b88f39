#pragma once
// The live video of the camera under test, with the on-screen display drawn
// over it: one video widget per camera channel, a two-channel camera as a
// main picture with a small one that a double-click swaps, full screen by a
// double-click on the main picture. Given a parent, it fills that parent and
// is a window of its own only while full screen. GUI thread only.
#include "KNetDevice.h"
#include "OsdInfo.h"

#include <QList>
#include <QMutex>
#include <QSharedPointer>
#include <QVector>
#include <QWidget>

class LiveVideoWidget;
class MoveWidgetHelper;
class QPainter;

class FrmPreview : public QWidget
{
    Q_OBJECT
public:
    explicit FrmPreview(QWidget *parent = nullptr);
    ~FrmPreview() override;

    // Video widgets exist and start completed.
    bool isPlaying() const;
    // The channel-0 widget's answers; false while there are no widgets.
    bool isOpenStreamTimeout() const;
    bool isStreamExceedMax() const;
    bool isReadStreamTimeout() const;
    // The main window is back: the full-screen window, shown again if a
    // window manager hid it, raises itself and takes the keyboard, so Esc and
    // the keys reach it; nothing otherwise.
    void takeKeyboard();
    // The main window goes to minimised (a suspend, a lock): the full-screen
    // window raises itself no more until takeKeyboard(), and goes to
    // minimised too where a window manager can iconify it; nothing otherwise.
    void minimiseWithWindow(bool iconify);

public slots:
    // Expects a stopped preview; failures are logged and leave it empty.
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

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void releaseWidgets();
    void addMoveHelper(LiveVideoWidget *small, LiveVideoWidget *bounds);
    void swapPictures();
    void toggleFullScreen();
    void showNormalFromEvent();
    bool isFullScreenWindow() const;
    bool mayActivate() const;
    void activate();
    void drawOsd(QPainter &painter, const QList<OsdInfo> &items) const;

    QVector<QSharedPointer<LiveVideoWidget>> videoWidgets;
    QVector<QSharedPointer<MoveWidgetHelper>> moveHelpers;
    bool playing = false;
    bool exceedMaxArmed = false;
    bool heldDown = false; // minimised with the main window until it is back
    int mainIndex = -1;
    int pipIndex = -1;
    QList<OsdInfo> osdList;
    QMutex osdLock;
};
