#pragma once
// One scene: shows what an operator would see and saves it under `dir`.
#include <QString>

class QWidget;

void saveShot(QWidget *w, const QString &dir, const QString &name);
void printerShots(const QString &dir);
void autoTestShots(const QString &dir);
void settingsShots(const QString &dir);
void panelShots(const QString &dir);
void windowShots(const QString &dir, bool english);
void menusShots(const QString &dir);
