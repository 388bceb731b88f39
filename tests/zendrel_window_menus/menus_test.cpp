// The drop-down menu of the title bar: its structure, the language switch with
// its restart request, About, and the window's texts in Chinese.
#include "window_fixture.h"

#include "AppInit.h"
#include "QUIHelper.h"

#include <QActionGroup>
#include <QApplication>
#include <QEventLoop>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>

namespace {

// The helpers look the menu up from the window's button on each call, so they follow the window
// that makeWindow() built last and keep no pointers between rows.
class WindowMenus : public WindowTest
{
protected:
    QMenu *moreMenu() { return child<QPushButton>("btnMenuMore")->menu(); }
    // Keeps the order of the title bar menu: index 0 is the language menu, index 1 is Help.
    QList<QMenu *> subMenus()
    {
        QList<QMenu *> menus;
        for (QAction *a : moreMenu()->actions())
            menus << a->menu();
        return menus;
    }
    // The position of an action in this menu equals its AppConfig::Language value: 0 is Chinese, 1
    // is English.
    QList<QAction *> languageActions() { return subMenus().value(0)->actions(); }
    // Gives the index of the first checked language, or -1 when none is checked.
    int checkedLanguage()
    {
        const QList<QAction *> actions = languageActions();
        for (int i = 0; i < actions.size(); ++i)
            if (actions[i]->isChecked())
                return i;
        return -1;
    }
};

TEST_F(WindowMenus, LanguageAndHelpMenus)
{
    for (int language : {0, 1}) {
        AppConfig::Language = language;
        makeWindow();
        QMenu *more = moreMenu();
        ASSERT_NE(more, nullptr);
        // Without a parent the menu is not deleted through Qt's parent-child clean-up, so its
        // owner has to free it.
        EXPECT_EQ(more->parent(), nullptr);
        const QList<QMenu *> menus = subMenus();
        ASSERT_EQ(menus.size(), 2);
        EXPECT_EQ(menus[0]->title(), "Language");
        EXPECT_EQ(menus[1]->title(), "Help");
        const QList<QAction *> languages = menus[0]->actions();
        ASSERT_EQ(languages.size(), 2);
        EXPECT_EQ(languages[0]->text(), QString::fromUtf8("中文"));
        EXPECT_EQ(languages[1]->text(), "English");
        for (QAction *a : languages) {
            EXPECT_TRUE(a->isCheckable());
            EXPECT_EQ(a->parent(), window.get());
            ASSERT_NE(a->actionGroup(), nullptr);
            EXPECT_TRUE(a->actionGroup()->isExclusive());
            // Both actions must share one exclusive group, otherwise checking one language would
            // leave the other checked too.
            EXPECT_EQ(a->actionGroup(), languages[0]->actionGroup());
        }
        EXPECT_EQ(checkedLanguage(), language);
        ASSERT_EQ(menus[1]->actions().size(), 1);
        EXPECT_EQ(menus[1]->actions()[0]->text(), "About");
    }
}

// One switch attempt: the language in force, the one clicked, and what must follow. The restart is
// expected only when the language differs and the question is answered with Yes.
struct LanguageRow
{
    const char *name;
    int inForce;
    int chosen;
    int answer; // the question's answer, when it is asked
    bool asked;
    bool restarts;
};

const LanguageRow kLanguageRows[] = {
    {"ChineseAgain", 0, 0, QMessageBox::Yes, false, false},
    {"EnglishAgain", 1, 1, QMessageBox::Yes, false, false},
    {"EnglishDeclined", 0, 1, QMessageBox::No, true, false},
    {"ChineseDeclined", 1, 0, QMessageBox::No, true, false},
    {"EnglishConfirmed", 0, 1, QMessageBox::Yes, true, true},
    {"ChineseConfirmed", 1, 0, QMessageBox::Yes, true, true},
};

TEST_F(WindowMenus, LanguageTable)
{
    for (const LanguageRow &row : kLanguageRows) {
        SCOPED_TRACE(row.name);
        AppConfig::Language = row.inForce;
        makeWindow();
        window->show();
        QStringList boxes;
        QUIHelper::setMessageBoxTestMode(true, row.answer);
        QUIHelper::setMessageBoxObserver([&](const QString &line) { boxes << line; });
        QAction *action = languageActions().value(row.chosen);
        ASSERT_NE(action, nullptr);

        // The switch ends every running event loop with its code; the
        // application's own loop runs around it, as in the program.
        int code = -1;
        // Queued before exec(), so it runs inside the application's loop. The inner loop stands
        // for a nested one, and its exit code is what the test reads.
        QTimer::singleShot(0, [&] {
            QEventLoop loop;
            QTimer::singleShot(0, &loop, [&] {
                action->trigger();
                // After a confirmed switch the loop has already been told to exit with 773, and a
                // second exit must not replace that code. In the other rows nothing has ended it,
                // so it is left with 0.
                if (loop.isRunning())
                    loop.exit(0);
            });
            code = loop.exec();
            // Ends the outer loop in the rows without a restart, where nothing else would.
            QCoreApplication::exit(0);
        });
        QCoreApplication::exec();
        // The observer holds a reference to this row's boxes, so it is removed before they go out
        // of scope.
        QUIHelper::setMessageBoxObserver(nullptr);

        EXPECT_EQ(boxes.size(), row.asked ? 1 : 0);
        if (row.asked)
            EXPECT_EQ(boxes.value(0), "msgbox question: Confirm: Modifying language requires restarting the "
                                      "application. Do you want to continue?");
        EXPECT_EQ(code, row.restarts ? 773 : 0);
        EXPECT_EQ(AppConfig::Language, row.restarts ? row.chosen : row.inForce);
        // The click itself moves the check mark in the exclusive group, so after a No the window
        // has to move it back: EnglishDeclined must end with index 0 checked.
        EXPECT_EQ(checkedLanguage(), AppConfig::Language) << "the check mark shows the language in force";
        EXPECT_EQ(window->isVisible(), !row.restarts);
        EXPECT_EQ(updates.count("stopUpgrade"), row.restarts ? 1 : 0) << "closing stops a download";
        // The count starts from zero again for the next row.
        updates.calls.clear();
    }
}

TEST_F(WindowMenus, AboutOpensTheAboutDialog)
{
    makeWindow();
    QString shown;
    // The dialog runs its own event loop inside trigger(), so only a timer started beforehand can
    // close it. Without the close, trigger() would not return.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            shown = modal->windowTitle();
            modal->close();
        }
    });
    poll.start(10);
    subMenus().value(1)->actions().value(0)->trigger();
    EXPECT_EQ(shown, "About");
}

// Language 0 at start: the catalogues make the window Chinese.
TEST_F(WindowMenus, ChineseWindowTexts)
{
    AppInit::initResources();
    AppConfig::Language = 0;
    AppInit::Instance()->initLanguage();
    makeWindow();
    const QString execute = child<QPushButton>("btnExecute")->text();
    const QList<QMenu *> menus = subMenus();
    // English is put back before the checks, so a failure cannot leave later tests in Chinese. The
    // menu titles are read after this and still have to be Chinese, since they were set when the
    // window was built.
    AppConfig::Language = 1;
    AppInit::Instance()->initLanguage();
    EXPECT_EQ(execute, QString::fromUtf8("执行"));
    EXPECT_EQ(menus.value(0)->title(), QString::fromUtf8("语言"));
    EXPECT_EQ(menus.value(1)->title(), QString::fromUtf8("帮助"));
    EXPECT_EQ(menus.value(1)->actions().value(0)->text(), QString::fromUtf8("关于"));
}

} // namespace
