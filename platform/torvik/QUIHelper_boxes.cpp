// Message boxes, tip boxes and the busy animation.
#include "QUIHelper.h"

#include "QUILoadingMovie.h"
#include "QUIMessageBox.h"
#include "QUITipBox.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// One instance serves the whole process: the setters change it, and the boxes and tips look at it
// before they create any widget.
struct TestMode
{
    bool on = false;
    int answer = QMessageBox::Yes;
    std::function<void(const QString &)> observer;
};

// Base 0 lets strtol read hexadecimal as well as decimal, so "0x4000" and "16384" give the same
// answer. Text that is not a number to its last character, such as "12x", counts as Yes.
int parseAnswer(const char *text)
{
    if (!strcmp(text, "yes") || !strcmp(text, "Yes"))
        return QMessageBox::Yes;
    if (!strcmp(text, "no") || !strcmp(text, "No"))
        return QMessageBox::No;
    char *end = nullptr;
    const long v = strtol(text, &end, 0);
    return (end && *end == '\0' && end != text) ? int(v) : int(QMessageBox::Yes);
}

// The environment is read once, at the first use. setMessageBoxTestMode() overrides what it gave,
// and a later change of the variable has no effect.
TestMode &testMode()
{
    static TestMode mode = [] {
        TestMode m;
        const char *env = getenv("TORVIK_MSGBOX_TEST");
        if (env && *env) {
            m.on = true;
            m.answer = parseAnswer(env);
        }
        return m;
    }();
    return mode;
}

void echoLine(const QString &line)
{
    fprintf(stderr, "%s\n", line.toUtf8().constData());
    fflush(stderr);
    // The observer runs after the line has been written and flushed.
    if (testMode().observer)
        testMode().observer(line);
}

void echo(QUIMessageBox::Kind kind, const QString &title, const QString &text)
{
    echoLine(QStringLiteral("msgbox %1: %2: %3").arg(QLatin1String(QUIMessageBox::kindName(kind)), title, text));
}

// Shows a box of `kind`; returns the dialog code (accepted or rejected).
int showBox(QUIMessageBox::Kind kind, const QString &title, const QString &text, int closeSec, bool exec)
{
    // Test mode returns at once, even for a box that would have waited. Any answer other than Yes
    // becomes Rejected.
    if (testMode().on) {
        echo(kind, title, text);
        return testMode().answer == QMessageBox::Yes ? QDialog::Accepted : QDialog::Rejected;
    }
    auto *box = new QUIMessageBox(kind, QUIHelper::centerBaseForm);
    box->setMessage(title, text, closeSec);
    QUIHelper::setFormInCenter(box);
    if (!exec) {
        // No caller waits for this box, so it has to delete itself when closed. The Rejected
        // returned here is not the user's answer; the callers that can pass exec as false ignore
        // the result.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->show();
        return QDialog::Rejected;
    }
    const int result = box->exec();
    delete box;
    return result;
}

// The QPointer becomes null when the animation is destroyed elsewhere, so hideLoadingMovie() does
// not delete it a second time.
QPointer<QUILoadingMovie> &loadingMovie()
{
    static QPointer<QUILoadingMovie> movie;
    return movie;
}

} // namespace

// Switching the mode off keeps the observer, which is then not called until the mode is on again.
void QUIHelper::setMessageBoxTestMode(bool on, int answer)
{
    testMode().on = on;
    testMode().answer = answer;
}

bool QUIHelper::messageBoxTestMode()
{
    return testMode().on;
}

void QUIHelper::setMessageBoxObserver(std::function<void(const QString &line)> observer)
{
    testMode().observer = std::move(observer);
}

void QUIHelper::showMessageBoxInfo(const QString &title, const QString &text, int closeSec, bool exec)
{
    showBox(QUIMessageBox::Info, title, text, closeSec, exec);
}

void QUIHelper::showMessageBoxWarning(const QString &title, const QString &text, int closeSec, bool exec)
{
    showBox(QUIMessageBox::Warning, title, text, closeSec, exec);
}

void QUIHelper::showMessageBoxError(const QString &title, const QString &text, int closeSec, bool exec)
{
    showBox(QUIMessageBox::Error, title, text, closeSec, exec);
}

int QUIHelper::showMessageBoxQuestion(const QString &title, const QString &text)
{
    // Handled here and not left to showBox(), which would reduce the answer to accepted or
    // rejected: a numeric answer that is neither Yes nor No must come back unchanged.
    if (testMode().on) {
        echo(QUIMessageBox::Question, title, text);
        return testMode().answer;
    }
    return showBox(QUIMessageBox::Question, title, text, 0, true) == QDialog::Accepted ? QMessageBox::Yes
                                                                                        : QMessageBox::No;
}

void QUIHelper::showTipBox2(const QString &title, const QString &text, bool fullScreen, bool center, int closeSec)
{
    if (testMode().on) {
        echoLine(QStringLiteral("tipbox: %1: %2").arg(title, text));
        return;
    }
    auto *tip = new QUITipBox;
    tip->setTip(title, text, closeSec);
    QScreen *screen = QGuiApplication::primaryScreen();
    if (center) {
        setFormInCenter(tip);
    } else if (screen) {
        // The available geometry leaves out space taken by panels and docks; the full geometry
        // covers them too.
        const QRect area = fullScreen ? screen->geometry() : screen->availableGeometry();
        // bottomRight() is the last pixel inside the area: for 1920 by 1080 at (0, 0) it is (1919,
        // 1079), so a tip of 300 by 200 goes to (1619, 879).
        tip->move(area.bottomRight() - QPoint(tip->width(), tip->height()));
    }
    tip->show();
}

void QUIHelper::showLoadingMovie(int size, const QColor &color, int dots, int step, int intervalMs,
                                 QWidget *parent, bool modal)
{
    // The old animation goes before the parent is checked, so a call with a null parent only hides
    // what was showing.
    hideLoadingMovie();
    if (!parent)
        return;
    loadingMovie() = new QUILoadingMovie(size, color, dots, step, intervalMs, modal, parent);
}

void QUIHelper::hideLoadingMovie()
{
    // With no animation showing, this deletes a null pointer, which does nothing.
    delete loadingMovie().data();
    loadingMovie().clear();
}
