#pragma once
// The self-update service as the windows and dialogs reach it: by method name,
// queued ("queryLastestVersion", "stopUpgrade", ...). Tests may put a
// recording object with the same method names in its place.
class QObject;

QObject *updateService();
// Null restores the real service.
void setUpdateService(QObject *service);
