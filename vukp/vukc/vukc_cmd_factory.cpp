// Factory tests. Speaker and lamps are factory-test commands; microphone,
// IR-cut and sensor switching are device-control commands.
#include "vukc_cmd_common.h"

using namespace vukc_cmd;

// enable goes into the header parameter as given and is not reduced to 0 or 1; -1 would travel as
// 0xffffffff.
extern "C" VUKC_EXPORT int vukc_set_factory_test_mode(void *session, uint8_t channel, int enable)
{
    return plain(session, channel, VUK_MSG_CMD(VUK_MSG_FACTORY_TEST_REQ, VUK_OP_FACTORY_TEST_ENABLE), uint32_t(enable));
}

extern "C" VUKC_EXPORT int vukc_factory_test_speaker(void *session, uint8_t channel)
{
    return plain(session, channel, VUK_MSG_CMD(VUK_MSG_FACTORY_TEST_REQ, VUK_OP_FACTORY_TEST_SPEAKER));
}

// Any nonzero type selects the white lamp and 0 the infrared one, so no value is refused.
extern "C" VUKC_EXPORT int vukc_factory_test_lamp(void *session, uint8_t channel, int type)
{
    const uint32_t op = type ? VUK_OP_FACTORY_TEST_WHITE_LAMP : VUK_OP_FACTORY_TEST_INFRARED_LAMP;
    return plain(session, channel, VUK_MSG_CMD(VUK_MSG_FACTORY_TEST_REQ, op));
}

// Opening and closing are separate operations, so status is used up by the choice and the header
// parameter stays 0.
extern "C" VUKC_EXPORT int vukc_factory_test_mic(void *session, uint8_t channel, int status)
{
    const uint32_t op = status ? VUK_CTRL_OPEN_MIC : VUK_CTRL_CLOSE_MIC;
    return plain(session, channel, VUK_MSG_CMD(VUK_MSG_DEVICE_CONTROL_REQ, op));
}

// As with the microphone, the operation carries the choice: 0 is day, anything else night.
extern "C" VUKC_EXPORT int vukc_factory_test_ircut(void *session, uint8_t channel, int mode)
{
    const uint32_t op = mode ? VUK_CTRL_IRCUT_NIGHT : VUK_CTRL_IRCUT_DAY;
    return plain(session, channel, VUK_MSG_CMD(VUK_MSG_DEVICE_CONTROL_REQ, op));
}

extern "C" VUKC_EXPORT int vukc_factory_test_switch_sensor(void *session, uint8_t channel)
{
    return plain(session, channel, VUK_MSG_CMD(VUK_MSG_DEVICE_CONTROL_REQ, VUK_CTRL_SWITCH_SENSOR));
}

// Sends nothing and reads neither argument, so the answer is the same even for a null session.
extern "C" VUKC_EXPORT int VUKC_FactoryTestWifiSpeed(void *, uint8_t)
{
    return VUK_ERR_NOT_SUPPORT;
}
