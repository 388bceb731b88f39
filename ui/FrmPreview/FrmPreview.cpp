#include "FrmPreview.h"

// The video widgets, the picture-in-picture and the OSD drawing come with the
// media library's widgets; until then the preview is an empty black window.

FrmPreview::FrmPreview(QWidget *parent) : QWidget(parent)
{
    initForm();
}

FrmPreview::~FrmPreview() = default;

void FrmPreview::initForm()
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("Video Preview"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("background-color:black;"));
}

bool FrmPreview::isPlaying() const
{
    return m_playing;
}

bool FrmPreview::isOpenStreamTimeout() const
{
    return false;
}

bool FrmPreview::isStreamExceedMax() const
{
    return false;
}

bool FrmPreview::isReadStreamTimeout() const
{
    return false;
}

void FrmPreview::start(QSharedPointer<KNetDevice> device)
{
    Q_UNUSED(device);
}

void FrmPreview::stop()
{
    m_exceedMaxArmed = false;
    m_playing = false;
}

void FrmPreview::showFullScreen()
{
    QWidget::showFullScreen();
}

void FrmPreview::showNormal()
{
    QWidget::showNormal();
}

void FrmPreview::setOsd(OsdInfo osd)
{
    Q_UNUSED(osd);
}

void FrmPreview::appendOsd(OsdInfo osd)
{
    Q_UNUSED(osd);
}

void FrmPreview::removeOsd(QString name)
{
    Q_UNUSED(name);
}

void FrmPreview::clearOsd()
{
}

void FrmPreview::onConnExceedMax()
{
    if (!m_exceedMaxArmed)
        return;
    m_exceedMaxArmed = false;
    emit sig_connExceedMax();
}
