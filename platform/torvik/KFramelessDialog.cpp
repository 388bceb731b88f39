/*
 * Sets the window flags in the constructor, before the dialog is shown; Qt hides a visible window
 * when its flags change.
 */
#include "KFramelessDialog.h"

KFramelessDialog::KFramelessDialog(QWidget *parent) : QDialog(parent)
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint);
}

bool KFramelessDialog::nativeEvent(const QByteArray &eventType, void *message, long *result)
{
    return QDialog::nativeEvent(eventType, message, result);
}
