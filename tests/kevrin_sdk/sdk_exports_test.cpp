// The shared library exports the SDK's interface and nothing of its inside:
// every name a program of the SDK relies on is in its dynamic symbol table,
// and every other symbol it defines belongs to an exported class.
#include <gtest/gtest.h>

#include <stdio.h>

#include <set>
#include <string>

namespace {

// Defined, non-weak dynamic symbols of the library, demangled.
std::set<std::string> exportedNames()
{
    // An empty set doubles as the failure result: popen failing returns it at once, and nm
    // printing no usable line leaves it empty too. The caller has to check for that before it
    // compares names.
    std::set<std::string> names;
    // -D reads the dynamic symbol table, which is what a program links against, and --defined-only
    // drops what the library itself imports. -C demangles, so an entry can be compared as text
    // with a C++ signature.
    const std::string cmd = std::string("nm -DC --defined-only ") + KEVRIN_LIBRARY_PATH;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return names;
    char line[4096];
    while (fgets(line, sizeof line, p)) {
        std::string l(line);
        // fgets keeps the newline. Left in place it would become part of the name, and no entry of
        // kRequired would match.
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r'))
            l.pop_back();
        // "<address> <type> <name>"
        const size_t a = l.find(' ');
        // The name starts three characters after the first space, so a line must reach that far or
        // substr would throw. In "0000000000001139 T KNetSdk::release()" the space is at 16, the
        // type at 17 and the name at 19. Only the first space is searched for, so spaces inside a
        // signature stay in the name.
        if (a == std::string::npos || a + 3 > l.size())
            continue;
        const char type = l[a + 1];
        // Weak and unique symbols are what inline functions and template instantiations leave
        // behind, those of the standard library and Qt included. Skipping them keeps such names
        // out of the leak test. It also means that a required member made inline in a header no
        // longer counts as exported.
        if (type == 'W' || type == 'V' || type == 'w' || type == 'v' || type == 'u')
            continue;
        // Different symbols can demangle to one text, as the complete-object and base-object
        // constructors of a class do. The set folds them into one entry, so a lookup gives 0 or 1.
        names.insert(l.substr(a + 3));
    }
    // pclose also waits for nm to end, so no child process is left behind. The early return above
    // has no stream to close.
    pclose(p);
    return names;
}

// What the station's program and the outside media library call, by the
// signature a program compiled against the installed headers links to.
const char *const kRequired[] = {
    "KNetSdk::Instance()",
    "KNetSdk::KNetSdk(QObject*)",
    "KNetSdk::~KNetSdk()",
    "KNetSdk::init(char const*, int, int, int, int, int, unsigned int, unsigned int, int)",
    "KNetSdk::release()",
    "KNetSdk::lanSearchOnce()",
    "KNetSdk::checkNpcap()",
    "KNetSdk::getVUKPVersion()",
    "KNetSdk::sig_deviceSrched(KDevSrchUserData const&)",
    "KNetSdk::staticMetaObject",
    "KNetSdk::self",
    "KNetSdk::metaObject() const",
    "KNetSdk::qt_metacast(char const*)",
    "KNetSdk::qt_metacall(QMetaObject::Call, int, void**)",
    "kRegisterDevSrchUserDataMetaType()",
    "KNetDevice::KNetDevice(KLanP2PCmdProto, int, int)",
    "KNetDevice::KNetDevice(KNetDevice const&)",
    "KNetDevice::operator=(KNetDevice const&)",
    "KNetDevice::~KNetDevice()",
    "KNetDevice::getRtspUrls()",
    "KNetDevice::connect(int, int)",
    "KNetDevice::disconnect()",
    "KNetDevice::isConnectable()",
    "KNetDevice::enableMediaTransmit(int, int, bool)",
    "KNetDevice::requestVideoIFrame(int, int)",
    "KNetDevice::startTalk(int)",
    "KNetDevice::stopTalk(int)",
    "KNetDevice::sendTalkData(char*, int, int)",
    "KNetDevice::rebootDevice(int)",
    "KNetDevice::resetDevice(int, int)",
    "KNetDevice::clearCustomData()",
    "KNetDevice::getDeviceTime(QDateTime&)",
    "KNetDevice::syncDeviceTime()",
    "KNetDevice::setVideoEncoder(KVideoPara const&)",
    "KNetDevice::setVideoQualityHigh(KVideoQualityHigh const&)",
    "KNetDevice::setAudioEncoder(KAudioPara const&)",
    "KNetDevice::setVideoOSD(KOSDPara const&)",
    "KNetDevice::lanSetNetwork(char const*, KNetPara const&)",
    "KNetDevice::lanSetFactoryTestMode(int)",
    "KNetDevice::setQWT(KQwtPara const&)",
    "KNetDevice::setLamp(KLampPara const&)",
    "KNetDevice::setVideoColor(KImagePara const&)",
    "KNetDevice::setDefaultUser(KAccountPara const&)",
    "KNetDevice::setSystem(KSystemPara const&)",
    "KNetDevice::setSystemMaintenance(KSystemMaintenance const&)",
    "KNetDevice::setGB28181(KGB28181Para const&)",
    "KNetDevice::ptzControl(KPtzCommand, int, int, int)",
    "KNetDevice::getStorageDiskInfo(KStorageDisk&)",
    "KNetDevice::formatStorageDisk(std::function<void (int)> const&)",
    "KNetDevice::factoryTestMic()",
    "KNetDevice::factoryTestSpeaker()",
    "KNetDevice::factoryTestIRCut(int)",
    "KNetDevice::factoryTestLamp(KLampType)",
    "KNetDevice::factoryTestAlarmIn()",
    "KNetDevice::factoryTestAlarmOut()",
    "KNetDevice::getFactoryTestWifiSignal(KWifiData&)",
    "KNetDevice::factoryTestMultiSensor()",
    "KNetDevice::getFactoryTest4gSignal(K4GSignal&)",
    "KNetDevice::importConfigFile(std::function<void (int, KImportFileStep, unsigned int)> const&)",
    "KNetDevice::importCustomFile(std::function<void (int, KImportFileStep, unsigned int)> const&)",
    "KNetDevice::importPackages()",
    "KNetDevice::importConfigFile(KNetDevice::ImportPackages const&, "
    "std::function<void (int, KImportFileStep, unsigned int)> const&)",
    "KNetDevice::importCustomFile(KNetDevice::ImportPackages const&, "
    "std::function<void (int, KImportFileStep, unsigned int)> const&)",
    "KNetDevice::upgradeFirmware(QByteArray const&, std::function<void (KUpgradeFirmwareStep, unsigned int)> const&, int)",
    "KNetDevice::setParam(QString const&, int)",
    "KNetDevice::getIPAddr()",
    "KNetDevice::setUserName(QString const&)",
    "KNetDevice::getUserName()",
    "KNetDevice::setPassword(QString const&)",
    "KNetDevice::getPassword()",
    "KNetDevice::setAlias(QString const&)",
    "KNetDevice::getAlias()",
    "KNetDevice::setSerialCheckedAtLogin(bool)",
    "KNetDevice::serialAtLogin()",
    "KNetDevice::setGroupName(QString const&)",
    "KNetDevice::getGroupName()",
    "KNetDevice::setLan(bool)",
    "KNetDevice::isLan()",
    "KNetDevice::setUserData(KDevSrchUserData const&)",
    "KNetDevice::getUserData()",
    "KNetDevice::serialNumber()",
    "KNetDevice::getHttpUrl()",
    "KNetDevice::getChannelCount()",
    "KNetDevice::getStreamCount()",
    "KNetDevice::getStreamCountPerChannel()",
    "KNetDevice::getLensCount()",
    "KNetDevice::getStreamProtocol()",
    "KNetDevice::isProtocolSetChanged(int)",
    "KNetDevice::isNeedReconnect()",
    "KNetDevice::isConnectParaUsable()",
    "KNetDevice::getConnectStatus()",
    "KNetDevice::getDevStatus()",
    "KNetDevice::setDevStatus(KDevStatus)",
    "KNetDevice::readFrame(int, int, KFrameHeader*, int)",
    "KNetDevice::getCodecInfo(int, int, KVideoEncPara&, KAudioEncPara&)",
    "KNetDevice::setCodecInfo(int, int, KVideoEncPara&, KAudioEncPara&)",
    "KNetDevice::isConfigFileModelMatched()",
    "KNetDevice::isCustomFileModelMatched()",
    "KNetDevice::isConfigFileModelMatched(KNetDevice::ImportPackages const&)",
    "KNetDevice::isCustomFileModelMatched(KNetDevice::ImportPackages const&)",
    "KNetDevice::isFirmwareFileModelMatched(QByteArray const&)",
    "KNetDevice::isConfigCustomFileModelMatched()",
    "KNetDevice::checkConfigFile(QString const&)",
    "KNetDevice::checkCustomFile(QString const&)",
    "KNetDevice::checkFirmwareFile(QByteArray&)",
    "KNetDevice::getCmdProtocol()",
    "KNetDevice::openStream(int, int, int)",
    "KNetDevice::closeStream(int, int)",
    "KNetDevice::isStreamOpenable(int, int)",
    "KNetDevice::getStreamStatus(int, int)",
    "KNetDevice::resetConnectParam()",
    "KNetDevice::resetStreamParam(int, int)",
    "KNetDevice::setMediaDataTimeout(int, int, int)",
    "KNetDevice::getSystemInfo(int, KDevSrchUserData&)",
    "KNetDevice::registerAlarmCallback(unsigned int, std::function<void (KIPCAlarm const&)> const&)",
    "KNetDevice::vodQueryDay(unsigned int, VodQueryDay const&, QList<VodFragment>&, int)",
    "KNetDevice::vodQueryMonth(unsigned int, VodQueryMonth const&, int&, int)",
    "KNetDevice::vodStart(unsigned int, VodStartPara const&)",
    "KNetDevice::vodStop(unsigned int)",
    "KNetDevice::vodPause(unsigned int)",
    "KNetDevice::vodResume(unsigned int)",
    "KNetDevice::vodSeek(unsigned int, QDateTime const&)",
    "KNetDevice::vodSetSpeed(unsigned int, int)",
    "KNetDevice::vodReadFrame(unsigned int, KFrameHeader*, int)",
    "KNetDevice::vodDownloadStart(unsigned int, VodDownloadPara const&)",
    "KNetDevice::vodDownloadStop(unsigned int)",
    "KNetDevice::vodGetDownloadSdp(unsigned int, VodSdp&)",
    "KNetDevice::vodReadDLFrame(unsigned int, KFrameHeader*, int)",
};

// Symbols a shared library defines whatever it exports, and the
// bookkeeping of the address sanitizer in instrumented builds.
bool isLinkerOrSanitizer(const std::string &name)
{
    // These names must match in full, while the sanitizer's are matched by their beginning: rfind
    // with position 0 succeeds only if the text starts there. The set is built on the first call
    // and reused for later symbols.
    static const std::set<std::string> linker = {"_init", "_fini", "__bss_start", "_edata", "_end"};
    return linker.count(name) || name.rfind("__odr_asan", 0) == 0 || name.rfind("__asan", 0) == 0;
}

// Decides by the start of the demangled name whether a symbol belongs to the public classes.
// OnvifManager is allowed here although kRequired asks for none of its members. KNetDevice has no
// typeinfo or vtable entry, so a strong vtable, which a virtual function could bring, would be
// reported as a leak until one is added.
bool isExportedInterface(const std::string &name)
{
    // The "::" closes the class name in the member prefixes: "KNetSdk::init(...)" passes, while
    // "KNetSdkImpl::init(...)" differs at the eighth character and does not. Members of nested
    // types, such as KNetDevice::ImportPackages, pass through their outer class.
    for (const char *prefix : {"KNetSdk::", "KNetDevice::", "OnvifManager::", "typeinfo for KNetSdk",
                               "typeinfo name for KNetSdk", "vtable for KNetSdk", "typeinfo for OnvifManager",
                               "typeinfo name for OnvifManager", "vtable for OnvifManager"})
        if (name.rfind(prefix, 0) == 0)
            return true;
    // The free function has no class prefix to go by, so its whole signature is compared. An
    // overload with other parameters would count as a leak.
    return name == "kRegisterDevSrchUserDataMetaType()";
}

// A new public member is guarded only once its signature is added to kRequired. The entry must be
// spelled the way nm demangles it, for example "char const*" and "std::function<void (int)>
// const&", because the lookup compares plain text.
TEST(SdkExports, EveryNameOfTheInterfaceIsExported)
{
    const std::set<std::string> names = exportedNames();
    // Stops here when nothing could be read; otherwise each required name would be reported as
    // missing and hide the real cause.
    ASSERT_FALSE(names.empty()) << "nm -DC read nothing from " << KEVRIN_LIBRARY_PATH;
    // EXPECT rather than ASSERT, so one run lists all the missing names.
    for (const char *name : kRequired)
        EXPECT_EQ(names.count(name), 1u) << name;
}

// The reverse direction: it starts from what the library defines and asks whether each name may be
// there. With an empty set the loop has nothing to judge, and it is the test above that fails
// then.
TEST(SdkExports, NothingInternalLeaks)
{
    for (const std::string &name : exportedNames())
        EXPECT_TRUE(isExportedInterface(name) || isLinkerOrSanitizer(name)) << name;
}

} // namespace
