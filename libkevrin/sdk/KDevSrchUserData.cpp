/*
 * Makes the camera search record known to Qt's run-time type system.
 */
#include "KDevSrchUserData.h"

int kRegisterDevSrchUserDataMetaType()
{
    return qRegisterMetaType<KDevSrchUserData>("KDevSrchUserData");
}
