// The title bar's drop-down menu: language switch and About; the update notice.
#include "FrmZendrel.h"
#include "ui_FrmZendrel.h"

#include "AppInit.h"
#include "FrmUpgrade.h"
#include "IPCLogText.h"
#include "Logger.h"
#include "QUIHelper.h"
#include "UpdateService.h"

#include <QActionGroup>
#include <QCoreApplication>
#include <QMessageBox>

LOGGING_CATEGORY("main")

namespace {

const char *const kTag = "(frmzdr)";
// Ends the event loop with a request to start the program again.
const int kRestartCode = 773;
// The longest version text that reaches the log.
const size_t kVersionLogSize = 32;

// True while a notice (the question or the download dialog) is open; further
// notices are logged and dropped meanwhile.
bool noticeOpen = false;

// "V1.2.3.4" as four numbers, read as "V%d.%d.%d.%d" is: the numbers up to
// the first one that cannot be read, the rest 0. Overlong numbers saturate.
struct VersionNumbers
{
    int n[4] = {0, 0, 0, 0};
};

VersionNumbers readVersion(const QString &text)
{
    VersionNumbers v;
    const QByteArray s = text.toUpper().toLatin1();
    int pos = 0;
    if (s.isEmpty() || s[0] != 'V')
        return v;
    ++pos;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (pos >= s.size() || s[pos] != '.')
                break;
            ++pos;
        }
        while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t'))
            ++pos;
        bool negative = false;
        if (pos < s.size() && (s[pos] == '-' || s[pos] == '+'))
            negative = s[pos++] == '-';
        const int digitsFrom = pos;
        qint64 value = 0;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            value = qMin<qint64>(value * 10 + (s[pos] - '0'), qint64(INT_MAX) + 1);
            ++pos;
        }
        if (pos == digitsFrom)
            break;
        v.n[i] = int(qBound<qint64>(INT_MIN, negative ? -value : value, INT_MAX));
    }
    return v;
}

// The first position where the two differ decides.
bool isNewer(const VersionNumbers &server, const VersionNumbers &running)
{
    for (int i = 0; i < 4; ++i)
        if (server.n[i] != running.n[i])
            return server.n[i] > running.n[i];
    return false;
}

struct NoticeOpen
{
    NoticeOpen() { noticeOpen = true; }
    ~NoticeOpen() { noticeOpen = false; }
};

} // namespace

// Builds the Language and Help menus of btnMenuMore.
void FrmZendrel::initMenus()
{
    moreMenu = new QMenu;
    const QStringList names = {QStringLiteral("中文"), QStringLiteral("English")};

    auto *languageMenu = new QMenu(tr("Language"));
    languageActions.resize(names.size());
    auto *group = new QActionGroup(this);
    group->setExclusive(true);
    for (int i = 0; i < names.size(); ++i) {
        auto *action = new QAction(names[i], this);
        action->setCheckable(true);
        languageActions[i] = action;
        group->addAction(action);
        languageMenu->addAction(action);
        connect(action, &QAction::triggered, this, [this, i] { onLanguageChosen(i); });
    }
    updateLanguageMenu();

    auto *helpMenu = new QMenu(tr("Help"));
    helpActions.resize(1);
    helpActions[0] = new QAction(tr("About"), this);
    helpMenu->addAction(helpActions[0]);
    connect(helpActions[0], &QAction::triggered, this, [this] { showAboutDialog(); });

    moreMenu->addMenu(languageMenu);
    moreMenu->addMenu(helpMenu);
    ui->btnMenuMore->setMenu(moreMenu);
    // The submenus have no parent; they go with the window's menu.
    connect(moreMenu, &QObject::destroyed, [languageMenu, helpMenu] {
        delete languageMenu;
        delete helpMenu;
    });
}

// Checks the action of the language in force.
void FrmZendrel::updateLanguageMenu()
{
    languageActions[AppConfig::Language != 0 ? 1 : 0]->setChecked(true);
}

// The window's texts are set once at construction, so another language
// needs a restart.
void FrmZendrel::onLanguageChosen(int index)
{
    if (index != 0 && index != 1)
        return;
    if (AppConfig::Language != index
        && QUIHelper::showMessageBoxQuestion(
               tr("Confirm"), tr("Modifying language requires restarting the application. Do you want to continue?"))
               == QMessageBox::Yes) {
        AppConfig::Language = index;
        close();
        QCoreApplication::exit(kRestartCode);
    }
    updateLanguageMenu();
}

// Offers a newer version, or tells the operator there is none.
void FrmZendrel::slot_receiveLastestVersion(QString version, bool active)
{
    LOG_INFO().noquote() << kTag
                         << QStringLiteral("[%1] detected by active %2")
                                .arg(ipcLogText(version, kVersionLogSize))
                                .arg(active ? 1 : 0);
    if (noticeOpen)
        return;
    const NoticeOpen open;

    if (version.isEmpty()) {
        if (active)
            QUIHelper::showTipBox2(tr("Check for Updates"), tr("Check for updates fail!"), false, true, 5);
        return;
    }
    if (AppConfig::AppVersion.isEmpty())
        return;
    if (!isNewer(readVersion(version), readVersion(AppConfig::AppVersion))) {
        if (active)
            QUIHelper::showTipBox2(tr("Check for Updates"), tr("This is the lastest version."), false, true, 5);
        return;
    }

    // The idle rule may have hidden the cursor; pop only its own override.
    if (!active)
        AppInit::Instance()->restoreIdleCursor();
    // Whatever the answer, no further periodic checks this run, until the
    // settings dialog switches them on again.
    QMetaObject::invokeMethod(updateService(), "stopAutoCheck", Qt::QueuedConnection);
    AppConfig::AutoCheckStopped = true;
    if (QUIHelper::showMessageBoxQuestion(QStringLiteral("Zendrel"),
                                          tr("A new version has been detected. Do you want to upgrade ?"))
        != QMessageBox::Yes)
        return;
    FrmUpgrade upgrade(nullptr);
    upgrade.exec();
}
