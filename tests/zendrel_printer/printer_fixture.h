#pragma once
// A label printer dialog with its layout loaded from a file of the test's
// own, and the answers to its boxes and file dialogs.
#include "PrinterDialog.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <memory>

// The identity of the camera whose label the tests print.
LabelInfo labelCamera();

class PrinterFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes `lines` (key=value) as a [Printer] layout file and loads it with the Load button.
    QString writeLayout(const QStringList &lines, const QString &name = QStringLiteral("layout.ini"));
    void load(const QString &path);
    template <typename T> T *child(const char *name) const
    {
        T *w = dialog->findChild<T *>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void click(const char *button);
    // The operator drags `element` with the left button until its top-left
    // corner is at `to` (the dialog is shown).
    void drag(QWidget *element, const QPoint &to);
    // The operator places element `index` at (x, y) mm with the position editor.
    void placeWithEditor(int index, double xMm, double yMm);
    // Everything the message boxes said while `fn` ran.
    QString boxesDuring(const std::function<void()> &fn);

    QTemporaryDir dir;
    std::unique_ptr<PrinterDialog> dialog;
};
