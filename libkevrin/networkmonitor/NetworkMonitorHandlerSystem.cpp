// The handler's real partners: the search library and the ONVIF client.
#include "NetworkMonitorHandler.h"
#include "OnvifManager.h"

namespace {
QObject* onvifManager() { return OnvifManager::Instance(); }
void onvifStart() { OnvifManager::Instance()->start(); }
void onvifStop() { OnvifManager::Instance()->stop(); }
}

NetworkMonitorHandler::Backend NetworkMonitorHandler::systemBackend()
{
    Backend b;
    b.sadpInit = vukc_sadp_init;
    b.sadpStart = vukc_sadp_start;
    b.sadpStop = vukc_sadp_stop;
    b.onvif = onvifManager;
    b.onvifStart = onvifStart;
    b.onvifStop = onvifStop;
    return b;
}
