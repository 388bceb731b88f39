#pragma once
#include "torvik_export.h"

#include <QDialog>

// A dialog without the window manager's frame. Native events pass through
// unchanged on this platform; the frame's own title bar moves it.
class TORVIK_EXPORT KFramelessDialog : public QDialog
{
    Q_OBJECT
public:
    explicit KFramelessDialog(QWidget *parent = nullptr);

protected:
    bool nativeEvent(const QByteArray &eventType, void *message, long *result) override;
};
