// testSetup.ini: the test-item matrix and the automatic test plans.
#include "AppConfig.h"

#include "AppConfigFile.h"
#include "Logger.h"

#include <QRegularExpression>

LOGGING_CATEGORY("main")

namespace {

const char *const kRows[AppConfig::MatrixRows] = {"LAN", "WLAN", "LAN_WLAN", "LAN_4G"};
const char *const kColumns[AppConfig::MatrixColumns] = {
    "LouderSpeakerTest", "MicTest",           "WhiteLightTest", "InfraredLightTest", "IRCutNightTest",
    "IRCutDayTest",      "WifiSignalTest",    "4GSignalTest",   "SwitchSensorTest",  "SyncTime",
    "TFCardFormat",      "FactoryReset",      "Print",          "PTZ"};

// A count from the file, bounded so that a damaged file cannot make us loop
// or allocate without end.
int boundedCount(const QSettings &ini, const QString &what, int count, int limit)
{
    if (count <= limit)
        return qMax(0, count);
    LOG_WARNING() << "(apcfg)" << ini.fileName() << what << "Count" << count << "above" << limit
                  << ", read as" << limit;
    return limit;
}

// A stored delay the plan editor does not offer is read as its nearest bound.
int boundedDelay(const QString &plan, int step, int delay)
{
    const int bounded = qBound(int(AppConfig::MinItemDelay), delay, int(AppConfig::MaxItemDelay));
    if (bounded != delay)
        LOG_WARNING() << "(apcfg) plan" << plan << "step" << step << "delay" << delay << "outside"
                      << AppConfig::MinItemDelay << "-" << AppConfig::MaxItemDelay << ", read as" << bounded;
    return bounded;
}

// The plans in the order of their groups in the file last read or written:
// a save numbers them so, and a plan that did not change keeps its group's
// lines, whatever order the hash gives them in.
QStringList &planOrder()
{
    static QStringList order;
    return order;
}

} // namespace

void AppConfig::readTestConfig(const QString &path)
{
    const auto file = openIni(path);
    QSettings *ini = &file->ini();
    for (int r = 0; r < MatrixRows; ++r) {
        ini->beginGroup(QLatin1String(kRows[r]));
        for (int c = 0; c < MatrixColumns; ++c)
            TestItemMatrix[r][c] = ini->value(QLatin1String(kColumns[c]), matrixDefault(r, c)).toBool();
        ini->endGroup();
    }

    ini->beginGroup(QStringLiteral("AutoTestPlan"));
    const int plans = boundedCount(*ini, QStringLiteral("[AutoTestPlan]"),
                                   ini->value(QStringLiteral("Count"), 0).toInt(), MaxPlans);
    AutoTestPlanEnable = ini->value(QStringLiteral("Enable"), false).toBool();
    CurrentPlan = textValue(*file, QStringLiteral("CurrentPlan"));
    ini->endGroup();

    AutoTestPlans.clear();
    planOrder().clear();
    for (int n = 0; n < plans; ++n) {
        const QString group = QStringLiteral("Plan_%1").arg(n);
        ini->beginGroup(group);
        const QString name = textValue(*file, QStringLiteral("PlanName"));
        const int steps = boundedCount(*ini, QLatin1Char('[') + group + QLatin1Char(']'),
                                       ini->value(QStringLiteral("Count"), 0).toInt(), MaxPlanSteps);
        QVector<AutoTestItem> items;
        items.reserve(steps);
        for (int k = 0; k < steps; ++k) {
            AutoTestItem item;
            item.item = ini->value(QStringLiteral("Item_%1").arg(k), 0).toInt();
            item.delay = boundedDelay(name, k, ini->value(QStringLiteral("ItemDelay_%1").arg(k), 0).toInt());
            items.append(item);
        }
        ini->endGroup();
        AutoTestPlans.insert(name, items);
        if (!planOrder().contains(name))
            planOrder().append(name);
    }
}

bool AppConfig::writeTestConfig(const QString &path)
{
    IniWrite file(path);
    QSettings *ini = &file.ini();
    for (int r = 0; r < MatrixRows; ++r) {
        ini->beginGroup(QLatin1String(kRows[r]));
        for (int c = 0; c < MatrixColumns; ++c)
            ini->setValue(QLatin1String(kColumns[c]), int(TestItemMatrix[r][c]));
        ini->endGroup();
    }

    ini->beginGroup(QStringLiteral("AutoTestPlan"));
    const int oldCount = ini->value(QStringLiteral("Count"), 0).toInt();
    ini->setValue(QStringLiteral("Count"), AutoTestPlans.size());
    ini->setValue(QStringLiteral("Enable"), int(AutoTestPlanEnable));
    ini->setValue(QStringLiteral("CurrentPlan"), CurrentPlan);
    ini->endGroup();

    // The plans in the order they were read in, then the new ones by name.
    QStringList order;
    for (const QString &name : qAsConst(planOrder()))
        if (AutoTestPlans.contains(name))
            order << name;
    QStringList added;
    for (auto it = AutoTestPlans.constBegin(); it != AutoTestPlans.constEnd(); ++it)
        if (!order.contains(it.key()))
            added << it.key();
    added.sort();
    order += added;

    // The plans' groups in the file: only groups that exist, so a damaged
    // count costs nothing. A group keeps the lines an administrator wrote in
    // it while its number is still a plan's, and groups named under it
    // ([Plan_1\Old]) are groups of their own: only a plan's own keys go, the
    // steps past its last, and every line of a group no longer a plan's.
    static const QRegularExpression planGroup(QStringLiteral("^Plan_(0|[1-9][0-9]{0,8})$"));
    static const QRegularExpression stepKey(QStringLiteral("^Item(Delay)?_(0|[1-9][0-9]{0,8})$"));
    for (const QString &group : ini->childGroups()) {
        const QRegularExpressionMatch m = planGroup.match(group);
        const int n = m.hasMatch() ? m.captured(1).toInt() : -1;
        if (n < 0 || (n >= oldCount && n >= order.size()))
            continue;
        const int steps = n < order.size() ? AutoTestPlans.value(order[n]).size() : -1;
        ini->beginGroup(group);
        const QStringList keys = ini->childKeys();
        ini->endGroup();
        for (const QString &key : keys) {
            const QRegularExpressionMatch step = stepKey.match(key);
            if (steps < 0 || (step.hasMatch() && step.captured(2).toInt() >= steps))
                file.removeKey(group + QLatin1Char('/') + key);
        }
    }

    for (int n = 0; n < order.size(); ++n) {
        const QVector<AutoTestItem> &steps = *AutoTestPlans.constFind(order[n]);
        ini->beginGroup(QStringLiteral("Plan_%1").arg(n));
        ini->setValue(QStringLiteral("PlanName"), order[n]);
        ini->setValue(QStringLiteral("Count"), steps.size());
        for (int k = 0; k < steps.size(); ++k) {
            ini->setValue(QStringLiteral("Item_%1").arg(k), steps.at(k).item);
            ini->setValue(QStringLiteral("ItemDelay_%1").arg(k), steps.at(k).delay);
        }
        ini->endGroup();
    }
    planOrder() = order;
    return file.commit();
}
