/*
 * Drives the label printer dialog as an operator would, by clicks, mouse events and its position
 * editor, with the file dialogs answered in advance. SetUp() gives each test fresh settings and a
 * new dialog; load() registers the path to answer with before it clicks, since the click asks for
 * it. The handlers outlive the fixture, so TearDown() clears them for the next test.
 */
#include "printer_fixture.h"
#include "FileChooser.h"
#include "QUIHelper.h"
#include "../support/stderr_capture.h"

#include "LabelEditDialog.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTextStream>

LabelInfo labelCamera()
{
    LabelInfo info;
    info.cloudId = "CLOUD77";
    info.qrCode = "QR-ID-42";
    info.serialNumber = "SN9000";
    info.mac = "aa:bb:cc:dd:ee:0f";
    return info;
}

void PrinterFixture::SetUp()
{
    ASSERT_TRUE(dir.isValid());
    QUIHelper::setMessageBoxTestMode(true, 0);
    AppConfig::resetToStartValues();
    dialog = std::make_unique<PrinterDialog>(nullptr);
}

void PrinterFixture::TearDown()
{
    dialog.reset();
    FileChooser::setOpenHandler(nullptr);
    FileChooser::setSaveHandler(nullptr);
}

QString PrinterFixture::writeLayout(const QStringList &lines, const QString &name)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Declared after the file, so it is destroyed first and flushes its text before the file
    // closes on return.
    QTextStream out(&f);
    out << "[Printer]\n";
    for (const QString &l : lines)
        out << l << "\n";
    return path;
}

void PrinterFixture::load(const QString &path)
{
    FileChooser::setOpenHandler([path](QWidget *, const QString &, const QString &, const QString &) { return path; });
    click("pushButton_load");
}

void PrinterFixture::click(const char *button)
{
    child<QPushButton>(button)->click();
}

void PrinterFixture::drag(QWidget *element, const QPoint &to)
{
    // The pointer holds the element 2 pixels inside its corner, so it must go to the target plus
    // the same 2: for (50, 30) it ends at (52, 32) in the parent.
    const QPoint grip(2, 2);
    QTest::mousePress(element, Qt::LeftButton, Qt::NoModifier, grip);
    // QTest moves the mouse without buttons; a drag holds the left one.
    const QPoint global = element->parentWidget()->mapToGlobal(to + grip);
    QMouseEvent move(QEvent::MouseMove, element->mapFromGlobal(global), global, Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(element, &move);
    // Mapped anew, since the move may have shifted the element under the pointer.
    QTest::mouseRelease(element, Qt::LeftButton, Qt::NoModifier, element->mapFromGlobal(global));
}

void PrinterFixture::placeWithEditor(int index, double xMm, double yMm)
{
    // The editor runs modally: it is answered from the event loop.
    bool answered = false;
    // Queued before the signal is sent, because the emit below returns only after the editor has
    // closed.
    QTimer::singleShot(0, [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *d = w->findChild<LabelEditDialog *>()) {
                d->findChild<QDoubleSpinBox *>("doubleSpinBox_posX")->setValue(xMm);
                d->findChild<QDoubleSpinBox *>("doubleSpinBox_posY")->setValue(yMm);
                d->findChild<QPushButton *>("pushButton_ok")->click();
                answered = true;
            }
        }
    });
    emit dialog->element(index).label->customContextMenuRequested(QPoint(1, 1));
    EXPECT_TRUE(answered) << "the position editor opened";
}

QString PrinterFixture::boxesDuring(const std::function<void()> &fn)
{
    return stderrDuring(fn);
}
