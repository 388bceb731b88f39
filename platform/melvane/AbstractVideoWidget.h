#pragma once
// A widget that shows one camera stream's pictures: its display and decoding
// records, the painting and the viewer-limit notice. LiveVideoWidget reads
// the live stream into it.
#include <QWidget>

#include <memory>

#include "VideoPara.h"

namespace melvane {
struct VideoShared;
}

class MELVANE_EXPORT AbstractVideoWidget : public QWidget
{
    Q_OBJECT
public:
    explicit AbstractVideoWidget(QWidget *parent = nullptr);
    ~AbstractVideoWidget() override;

    WidgetPara getWidgetPara() const;
    void setWidgetPara(const WidgetPara &para);
    VideoPara getVideoPara() const;
    void setVideoPara(const VideoPara &para);

    // Pictures shown and frames dropped since the widget was made.
    quint64 pictureCount() const;
    quint64 droppedFrames() const;
    // The capture time (pts) of the picture painted last; 0 before any.
    quint64 paintedPts() const { return lastPaintedPts; }

signals:
    // The camera refused the stream: too many viewers are connected.
    void sig_connExceedMax();
    // A picture was painted (for measuring; carries its pts).
    void sig_picturePainted(quint64 pts);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

    std::shared_ptr<melvane::VideoShared> shared;
    WidgetPara widgetPara;
    VideoPara videoPara;

private slots:
    void onPictureReady();
    void onConnExceedMax();

private:
    void drawPicture(QPainter &p, const QImage &picture);
    void drawStreamInfo(QPainter &p, const QImage &picture);

    quint64 lastPaintedPts = 0;
    quint64 infoPictures = 0;
    qint64 infoSinceMs = 0;
    double shownRate = 0;
};
