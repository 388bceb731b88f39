/*
 * Ties each set-up command value to its handler and runs that handler when the command arrives.
 * The constructor stores one callable per command through setHandler(), and handleCommand() later
 * finds it by the same value. The specializations are declared ahead of addHandler(), since C++
 * wants them declared before a use would instantiate the template. A new command therefore needs
 * its declaration, its addHandler() line and a definition.
 */
#include "IPCSetupWorker.h"

#include "IPCSingleton.h"

IPC_DEFINE_INSTANCE(IPCSetupWorker)

// The handlers are defined in the files of their command areas.
#define IPC_SETUP_HANDLER(C)                                                                                  \
    template <>                                                                                               \
    int IPCSetupWorker::handleCommandImpl<C>(const QVariant &, const QVariant &, const QVariant &);
IPC_SETUP_HANDLER(CMD_PTZ_CONTROL)
IPC_SETUP_HANDLER(CMD_SYNC_TIME)
IPC_SETUP_HANDLER(CMD_FULL_RECOVERY)
IPC_SETUP_HANDLER(CMD_FORMAT_TFCARD)
IPC_SETUP_HANDLER(CMD_RESET_CONN_PARAM)
IPC_SETUP_HANDLER(CMD_IMPORT_FILE)
IPC_SETUP_HANDLER(CMD_GET_SD_CARD_INFO)
IPC_SETUP_HANDLER(CMD_CHECK_VERSION)
IPC_SETUP_HANDLER(CMD_CHECK_DEV_TYPE)
IPC_SETUP_HANDLER(CMD_TEST_LOUDSPEAKER)
IPC_SETUP_HANDLER(CMD_TEST_WHITELIGHT)
IPC_SETUP_HANDLER(CMD_TEST_INFRARED_LIGHT)
IPC_SETUP_HANDLER(CMD_TEST_WIFI_SIGNAL)
IPC_SETUP_HANDLER(CMD_TEST_MIC)
IPC_SETUP_HANDLER(CMD_TEST_IRCUT_NIGHT)
IPC_SETUP_HANDLER(CMD_TEST_IRCUT_DAY)
IPC_SETUP_HANDLER(CMD_TEST_4G_SIGNAL)
IPC_SETUP_HANDLER(CMD_TEST_SWITCH_SENSOR)
IPC_SETUP_HANDLER(CMD_CHECK_IMPORT_FILE)
IPC_SETUP_HANDLER(CMD_SET_VIDEO_QUALITY_HIGH)
IPC_SETUP_HANDLER(CMD_PRINT_TEST_LOG)
#undef IPC_SETUP_HANDLER

template <SetupCommand C>
void IPCSetupWorker::addHandler()
{
    // C is fixed at compile time, so each callable leads straight to one specialization. It
    // captures the worker by pointer and must not be called after the worker is gone.
    setHandler(C, [this](const QVariant &var1, const QVariant &var2, const QVariant &var3) {
        return handleCommandImpl<C>(var1, var2, var3);
    });
}

IPCSetupWorker::IPCSetupWorker()
{
    addHandler<CMD_PTZ_CONTROL>();
    addHandler<CMD_SYNC_TIME>();
    addHandler<CMD_FULL_RECOVERY>();
    addHandler<CMD_FORMAT_TFCARD>();
    addHandler<CMD_RESET_CONN_PARAM>();
    addHandler<CMD_IMPORT_FILE>();
    addHandler<CMD_GET_SD_CARD_INFO>();
    addHandler<CMD_CHECK_VERSION>();
    addHandler<CMD_CHECK_DEV_TYPE>();
    addHandler<CMD_TEST_LOUDSPEAKER>();
    addHandler<CMD_TEST_WHITELIGHT>();
    addHandler<CMD_TEST_INFRARED_LIGHT>();
    addHandler<CMD_TEST_WIFI_SIGNAL>();
    addHandler<CMD_TEST_MIC>();
    addHandler<CMD_TEST_IRCUT_NIGHT>();
    addHandler<CMD_TEST_IRCUT_DAY>();
    addHandler<CMD_TEST_4G_SIGNAL>();
    addHandler<CMD_TEST_SWITCH_SENSOR>();
    addHandler<CMD_CHECK_IMPORT_FILE>();
    addHandler<CMD_SET_VIDEO_QUALITY_HIGH>();
    addHandler<CMD_PRINT_TEST_LOG>();
}

void IPCSetupWorker::handleCommand(SetupCommand cmd, QVariant var1, QVariant var2, QVariant var3)
{
    // A value without a stored handler is passed over silently. The handler's int result is
    // dropped here, so whatever the operator should see has to be emitted by the handler itself.
    const Handler handler = handlerOf(int(cmd));
    if (handler)
        handler(var1, var2, var3);
}
