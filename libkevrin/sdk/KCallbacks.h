#pragma once
// Progress and event receivers; held by value and copied before use.
#include <functional>
#include "KEnums.h"
#include "KParams.h"

using KFormatProgressCallback = std::function<void(int progress)>;
// kind 0 configuration package, 1 custom package
using KImportProgressCallback = std::function<void(int kind, KImportFileStep step, unsigned number)>;
using KUpgradeProgressCallback = std::function<void(KUpgradeFirmwareStep step, unsigned number)>;
using KAlarmCallback = std::function<void(const KIPCAlarm &)>;
