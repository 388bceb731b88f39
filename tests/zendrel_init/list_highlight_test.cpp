// An open drop-down list marks the entry the keys are on, under the station's
// style sheet, in the menu-like popup and in the plain list popup alike.
#include "AppInit.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QVBoxLayout>

namespace {

struct PopupCase
{
    const char *name;
    const char *sheet; // added to the station's style sheet
};

// How far two colours are apart, channel by channel.
int distance(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
}

TEST(ListHighlightTest, TheCurrentEntryOfAnOpenListIsMarkedAfterDown)
{
    AppInit::initResources();
    QFile css(QStringLiteral(":/zendrel.css"));
    ASSERT_TRUE(css.open(QIODevice::ReadOnly));
    const QString sheet = QString::fromLatin1(css.readAll());
    const PopupCase cases[] = {
        {"menu-like popup", "QComboBox { combobox-popup: 1; }"},
        {"list popup", "QComboBox { combobox-popup: 0; }"},
    };
    for (const PopupCase &c : cases) {
        SCOPED_TRACE(c.name);
        qApp->setStyleSheet(sheet + QLatin1Char('\n') + QLatin1String(c.sheet));
        QWidget form;
        form.setProperty("form", QStringLiteral("context"));
        auto *combo = new QComboBox(&form);
        combo->addItems({QStringLiteral("LAN"), QStringLiteral("WLAN"), QStringLiteral("LAN+WLAN"),
                         QStringLiteral("LAN+4G")});
        (new QVBoxLayout(&form))->addWidget(combo);
        form.resize(300, 80);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        combo->showPopup();
        QAbstractItemView *view = combo->view();
        ASSERT_TRUE(QTest::qWaitFor([view] { return view->isVisible(); }));
        QTest::keyClick(view, Qt::Key_Down);
        const QModelIndex current = view->currentIndex();
        ASSERT_TRUE(current.isValid());
        QTest::qWait(50);
        const QImage shot = view->viewport()->grab().toImage();
        const QString dir = qEnvironmentVariable("ZD_BINARY_DIR", QDir::currentPath()) + QStringLiteral("/screens");
        QDir().mkpath(dir);
        shot.save(dir + QStringLiteral("/open-list-%1.png").arg(QString::fromLatin1(c.name).replace(' ', '-')));

        // Beside the text, at the row's right end: the current row against the others.
        const QRect row = view->visualRect(current);
        const int x = qMin(row.right(), shot.width() - 1) - 4;
        const QColor marked = shot.pixelColor(x, row.center().y());
        for (int r = 0; r < combo->count(); ++r) {
            if (r == current.row())
                continue;
            const QColor other = shot.pixelColor(x, view->visualRect(view->model()->index(r, 0)).center().y());
            EXPECT_GT(distance(marked, other), 60)
                << "row " << r << " " << other.name().toStdString() << ", current " << marked.name().toStdString();
        }
        combo->hidePopup();
    }
}

} // namespace
