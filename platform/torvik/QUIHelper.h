#pragma once
#include "torvik_export.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class QAbstractButton;

// Application-wide helpers of the widget toolkit. All of them run on the GUI
// thread, except appPath(), checkPath() and folderName().
class TORVIK_EXPORT QUIHelper
{
public:
    // Before the QApplication exists: high-DPI scaling, software OpenGL,
    // OpenGL contexts shared between windows (video views need it).
    static void initMain(bool highDpi, bool softwareOpenGl, bool shareContexts);
    // UTF-8 as the locale's text codec.
    static void setCode(bool utf8);
    // fontFile (may be empty) is added to the font database first; size is in pixels.
    static void setFont(const QString &fontFile, const QString &family, int size);

    // The program's folder.
    static QString appPath();
    // Creates the folder (and its parents) when missing; true when it exists afterwards.
    static bool checkPath(const QString &path);
    // The folder part of a file path: "/a/b/c.ini" gives "/a/b"; a bare name gives "".
    static QString folderName(const QString &filePath);

    // Modal message boxes, title first. closeSec > 0 closes the box after that
    // many seconds; exec false shows it without waiting.
    static void showMessageBoxInfo(const QString &title, const QString &text, int closeSec = 0, bool exec = true);
    static void showMessageBoxWarning(const QString &title, const QString &text, int closeSec = 0, bool exec = true);
    static void showMessageBoxError(const QString &title, const QString &text, int closeSec = 0, bool exec = true);
    // QMessageBox::Yes (0x4000) or QMessageBox::No.
    static int showMessageBoxQuestion(const QString &title, const QString &text);

    // Test mode: no box is shown; each call writes "msgbox <kind>: <title>: <text>"
    // to stderr and the question answers `answer`. Also switched on by the
    // environment variable TORVIK_MSGBOX_TEST ("yes", "no" or a number).
    static void setMessageBoxTestMode(bool on, int answer);
    static bool messageBoxTestMode();
    // In test mode, also hands each of those lines (without the newline) to
    // `observer`; null stops it.
    static void setMessageBoxObserver(std::function<void(const QString &line)> observer);

    // A tip box that closes itself after closeSec seconds (0: stays); centred
    // on the screen, else at its bottom-right corner.
    static void showTipBox2(const QString &title, const QString &text, bool fullScreen = false,
                            bool center = true, int closeSec = 5);

    // A busy animation over `parent`: `dots` dots of `color` on a circle of
    // `size` pixels, advancing `step` dots every `intervalMs`. One at a time;
    // a new one replaces the old. modal blocks input to the rest of the window.
    static void showLoadingMovie(int size, const QColor &color, int dots, int step, int intervalMs,
                                 QWidget *parent, bool modal);
    static void hideLoadingMovie();

    // The button's icon drawn from an SVG file or resource, at the button's icon size.
    static void setSvgIcon(QAbstractButton *button, const QString &svgPath);

    // Makes a top-level form frameless. tool: a tool window; top: stays on
    // top; menu: keeps the system menu and minimise button; translucent: a
    // see-through background for rounded forms.
    static void setFramelessForm(QWidget *widget, bool tool = false, bool top = false, bool menu = true,
                                 bool translucent = false);

    // The widget the next setFormInCenter() centres over and the next message
    // box belongs to; null: the screen and no parent. It becomes null when that
    // widget is destroyed, so no box or form ever uses a widget that is gone.
    static QPointer<QWidget> centerBaseForm;
    static void setFormInCenter(QWidget *form);

private:
    QUIHelper() = delete;
};
