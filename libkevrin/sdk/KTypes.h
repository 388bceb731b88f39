#pragma once
// Every value type of the camera SDK.
#include "KCallbacks.h"
#include "KCodec.h"
#include "KDevSrchUserData.h"
#include "KEnums.h"
#include "KParams.h"
#include "KText.h"
#include "KVod.h"
#include "kevrin_export.h"
