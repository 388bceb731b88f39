#pragma once
// One scene: shows what an operator would see and saves it under `dir`.
#include <QString>

class QApplication;
class QWidget;

void saveShot(QWidget *w, const QString &dir, const QString &name);
// The program's catalogues (unless english) and style sheet.
void setUpLook(QApplication &app, bool english);
void printerShots(const QString &dir);
void autoTestShots(const QString &dir);
void settingsShots(const QString &dir);
void panelShots(const QString &dir);
void windowShots(const QString &dir, bool english);
void menusShots(const QString &dir);
// False when a scene could not be set up.
bool sessionShots(const QString &dir);
