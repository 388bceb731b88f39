#pragma once
// A left press on a link label of the about and mismatch dialogs.
class QEvent;
class QObject;

bool isLeftPress(const QObject *watched, const QObject *label, const QEvent *event);
// Asks the update service for the newest version, as the operator's own query.
void queryLatestVersion();
