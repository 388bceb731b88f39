#include "FrmPreview.h"

#include "AppConfig.h"
#include "LiveVideoWidget.h"
#include "Logger.h"
#include "MoveWidgetHelper.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

LOGGING_CATEGORY("main")

namespace {
// The preview as a window: standalone, or full screen over the main window.
constexpr Qt::WindowFlags kWindowFlags = Qt::Dialog | Qt::FramelessWindowHint;
} // namespace

FrmPreview::FrmPreview(QWidget *parent) : QWidget(parent)
{
    initForm();
}

FrmPreview::~FrmPreview()
{
    stop();
}

// With a parent the preview is a child that fills it, so it shows in the main
// window's video area under any window manager and follows every move,
// resize, minimise and full-screen change of that window; it becomes a window
// of its own only for its full screen. Without a parent it is that window.
void FrmPreview::initForm()
{
    if (QWidget *area = parentWidget()) {
        setWindowFlags(Qt::Widget);
        area->removeEventFilter(this);
        area->installEventFilter(this);
        if (area->isVisible())
            setGeometry(area->rect());
    } else {
        setWindowFlags(kWindowFlags);
    }
    setWindowTitle(tr("Video Preview"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("background-color:black;"));
    installEventFilter(this);
}

bool FrmPreview::isPlaying() const
{
    return !videoWidgets.isEmpty() && playing;
}

bool FrmPreview::isOpenStreamTimeout() const
{
    return !videoWidgets.isEmpty() && videoWidgets.first()->isOpenStreamTimeout();
}

bool FrmPreview::isStreamExceedMax() const
{
    return !videoWidgets.isEmpty() && videoWidgets.first()->isStreamExceedMax();
}

bool FrmPreview::isReadStreamTimeout() const
{
    return !videoWidgets.isEmpty() && videoWidgets.first()->isReadStreamTimeout();
}

void FrmPreview::start(QSharedPointer<KNetDevice> device)
{
    if (!device) {
        LOG_WARNING("(frmpv) dev is null");
        return;
    }
    const int n = device->getChannelCount();
    if (n <= 0) {
        LOG_WARNING("(frmpv) channel count %d", n);
        return;
    }
    videoWidgets.resize(n);
    mainIndex = 0;
    pipIndex = n == 2 ? 1 : -1;
    const KTransportProtocol transport = device->getStreamProtocol();
    for (int i = 0; i < n; ++i) {
        videoWidgets[i].reset(new LiveVideoWidget(transport, this));
        videoWidgets[i]->installEventFilter(this);
    }

    WidgetPara widgetPara = videoWidgets[0]->getWidgetPara();
    widgetPara.osdColor = QColor(QStringLiteral("#ff0000"));
    widgetPara.osdFontSize = AppConfig::FontSize + 10;
    widgetPara.osdText = tr("VIDEO");
    widgetPara.scaleMode = 2;
    widgetPara.scaleQuality = AppConfig::HardwareAccelerate ? 3 : 1;
    widgetPara.showStreamInfo = false;
    VideoPara videoPara = videoWidgets[0]->getVideoPara();
    videoPara.decoder = AppConfig::HardwareAccelerate ? QStringLiteral("dxva2") : QStringLiteral("none");
    videoPara.readTimeoutMs = AppConfig::VideoLostTimeout;
    videoPara.openTimeoutMs = 3000;

    try {
        for (int i = 0; i < n; ++i) {
            LiveVideoWidget *w = videoWidgets[i].data();
            if (i == 0) {
                w->resize(size());
            } else {
                w->resize(qRound(width() / 3.0), qRound(height() / 3.0));
                addMoveHelper(w, videoWidgets[0].data());
            }
            w->setWidgetPara(widgetPara);
            w->setVideoPara(videoPara);
            if (!w->init(device, i, 1 << AppConfig::ActiveStream))
                throw -1;
            if (!w->start())
                throw -2;
            exceedMaxArmed = true;
            connect(w, &AbstractVideoWidget::sig_connExceedMax, this, &FrmPreview::onConnExceedMax,
                    Qt::UniqueConnection);
            w->playStart(AppConfig::ActiveStream);
            w->show();
        }
        playing = true;
    } catch (int code) {
        LOG_ERROR("(frmpv) start throw %d", code);
        releaseWidgets();
    }
}

void FrmPreview::stop()
{
    releaseWidgets();
}

// Stops every widget in channel order and lets them go with their helpers.
void FrmPreview::releaseWidgets()
{
    for (const QSharedPointer<LiveVideoWidget> &w : qAsConst(videoWidgets)) {
        if (!w)
            continue;
        w->playStop(true);
        w->stop(true);
    }
    exceedMaxArmed = false;
    mainIndex = -1;
    pipIndex = -1;
    moveHelpers.clear();
    videoWidgets.clear();
    playing = false;
}

void FrmPreview::addMoveHelper(LiveVideoWidget *small, LiveVideoWidget *bounds)
{
    QSharedPointer<MoveWidgetHelper> helper(new MoveWidgetHelper(this));
    helper->setInControl(true);
    helper->setLeftButton(true);
    helper->setWidget(small, bounds);
    moveHelpers.append(helper);
}

void FrmPreview::onConnExceedMax()
{
    if (!exceedMaxArmed)
        return;
    exceedMaxArmed = false;
    emit sig_connExceedMax();
}

void FrmPreview::showFullScreen()
{
    AppConfig::PreviewFullScreen = true;
    if (!isWindow()) {
        // Placed over the main window's screen first: without a window
        // manager nothing else gives a new window the screen's size.
        const QRect screen = parentWidget()->screen()->geometry();
        setWindowFlags(kWindowFlags);
        setGeometry(screen);
    }
    QWidget::showFullScreen();
}

bool FrmPreview::isFullScreenWindow() const
{
    return isWindow() && isVisible() && (windowState() & Qt::WindowFullScreen);
}

// Raised while it goes to minimised, or is there, a window manager would
// bring back both windows.
bool FrmPreview::mayActivate() const
{
    return isFullScreenWindow() && !heldDown && !isMinimized();
}

void FrmPreview::minimiseWithWindow(bool iconify)
{
    if (!isFullScreenWindow())
        return;
    heldDown = true;
    if (iconify)
        QWidget::showMinimized();
}

void FrmPreview::takeKeyboard()
{
    heldDown = false;
    if (!isFullScreenWindow())
        return;
    // A window manager may keep the window iconified when the main window
    // comes back from minimised; mapped anew it is seen, and its showing
    // activates it.
    if (isMinimized() || (windowHandle() && !windowHandle()->isExposed())) {
        hide();
        QWidget::showFullScreen();
        return;
    }
    activate();
}

void FrmPreview::activate()
{
    if (!mayActivate())
        return;
    raise();
    activateWindow();
}

void FrmPreview::showNormal()
{
    AppConfig::PreviewFullScreen = false;
    const bool wasWindow = parentWidget() && isWindow();
    if (wasWindow) {
        setWindowState(windowState() & ~Qt::WindowFullScreen);
        setWindowFlags(Qt::Widget);
        setGeometry(parentWidget()->rect());
    }
    QWidget::showNormal();
    // The keyboard goes back to the main window: with no window manager the
    // X server hands the closed window's focus to the root, and the hot keys
    // would reach nothing.
    QWidget *main = window();
    if (wasWindow && main->isVisible() && !main->isMinimized())
        main->activateWindow();
}

void FrmPreview::toggleFullScreen()
{
    if (isFullScreen())
        showNormalFromEvent();
    else
        showFullScreen();
}

// Turning the full-screen window back into a child destroys its native
// window, which must not happen while that window delivers the event.
void FrmPreview::showNormalFromEvent()
{
    if (parentWidget() && isWindow())
        QMetaObject::invokeMethod(this, &FrmPreview::showNormal, Qt::QueuedConnection);
    else
        showNormal();
}

void FrmPreview::swapPictures()
{
    const QRect mainGeometry = videoWidgets[mainIndex]->geometry();
    const QRect smallGeometry = videoWidgets[pipIndex]->geometry();
    moveHelpers.clear();
    qSwap(mainIndex, pipIndex);
    videoWidgets[pipIndex]->raise();
    videoWidgets[mainIndex]->setGeometry(mainGeometry);
    videoWidgets[pipIndex]->setGeometry(smallGeometry);
    addMoveHelper(videoWidgets[pipIndex].data(), videoWidgets[mainIndex].data());
}

bool FrmPreview::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize && !isWindow())
            setGeometry(parentWidget()->rect());
        return QWidget::eventFilter(watched, event);
    }
    // Shown again (also after a restore from minimised), the full-screen
    // window takes the keyboard back once it is on the screen; never while
    // it goes to minimised, which an activation would undo.
    if (watched == this && (event->type() == QEvent::Show || event->type() == QEvent::WindowStateChange) &&
        mayActivate())
        QMetaObject::invokeMethod(this, &FrmPreview::activate, Qt::QueuedConnection);
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape &&
        windowState() == Qt::WindowFullScreen) {
        showNormalFromEvent(); // and the key still goes on
    } else if (event->type() == QEvent::MouseButtonDblClick &&
               static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && !videoWidgets.isEmpty()) {
        if (mainIndex >= 0 && watched == videoWidgets[mainIndex].data()) {
            toggleFullScreen();
            return true;
        }
        if (pipIndex >= 0 && watched == videoWidgets[pipIndex].data()) {
            swapPictures();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FrmPreview::resizeEvent(QResizeEvent *event)
{
    if (mainIndex >= 0 && mainIndex < videoWidgets.size())
        videoWidgets[mainIndex]->resize(size());
    if (pipIndex >= 0 && pipIndex < videoWidgets.size()) {
        videoWidgets[pipIndex]->move(0, 0);
        videoWidgets[pipIndex]->resize(qRound(width() / 3.0), qRound(height() / 3.0));
    }
    QWidget::resizeEvent(event);
}
