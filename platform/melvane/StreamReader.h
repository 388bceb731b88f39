#pragma once
// The reading thread of one video widget: waits for a play start, opens the
// stream, reads and decodes frames and hands the pictures to the widget,
// until the play stops (the stream is closed) or the widget quits.
#include <QSharedPointer>

#include <memory>

#include "KNetDevice.h"
#include "VideoPara.h"

namespace melvane {

struct VideoShared;

bool startReader(const std::shared_ptr<VideoShared> &shared, const QSharedPointer<KNetDevice> &device,
                 int transport, int channel, const VideoPara &para);

} // namespace melvane
