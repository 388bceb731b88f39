#pragma once
// A farm of test cameras as a station meets them on a factory LAN: each one a
// testcam process with its own address, command port and search identity,
// answering searches on one end of a veth pair whose other end is the
// station's adapter. The station lives in a network namespace the caller
// enters first (enterNamespace), the cameras in one of their own joined to it
// only by the veth, so searches never reach a real network and everything
// between station and cameras crosses the veth, where it can be faulted.
#include <sys/types.h>

#include <string>
#include <vector>

namespace farm {

// The station's end of the veth pair, and the cameras' end.
constexpr const char *kStationAdapter = "zfarm0";
constexpr const char *kCameraAdapter = "zfarm1";

struct FarmCamera
{
    // Search identity.
    std::string serial;
    std::string mac;
    std::string cloudId;
    std::string qrText;
    std::string version;
    unsigned long long runTime = 0;
    // Where it listens; the station dials the default command port.
    std::string address;
    int port = 9101;
    // Knobs: the JSON of a knobs file (empty: none), --fault NAME=JSON values,
    // further testcam options.
    std::string knobs;
    std::vector<std::string> faults;
    std::vector<std::string> extra;
};

// Camera i (0-based) of a farm: distinct serial, MAC, cloud ID, QR text,
// version and run time (the first camera has run longest).
FarmCamera defaultCamera(int i);

// Enters a fresh network namespace with loopback up and the station's end of
// the veth pair addressed 10.77.0.1/16; the cameras' end goes into a second
// fresh namespace. Call on the main thread before any thread exists. Empty on
// success, else why not.
std::string enterNamespace();

// Faults on everything between station and cameras, both ways: each packet
// lost with lossPercent (0 to 100), and held delayMs (0 to 10000) where the
// kernel can delay. (0, 0) ends the faults. Empty on success, else why not.
std::string setLinkFaults(int lossPercent, int delayMs);
// Whether setLinkFaults can delay packets here (the kernel's netem queue).
bool linkDelayAvailable();

class CameraFarm
{
public:
    // dir: a folder the farm owns (deployment file, password, records).
    CameraFarm(const std::string &testcamPath, const std::string &dir, const std::string &password);
    ~CameraFarm();
    CameraFarm(const CameraFarm &) = delete;
    CameraFarm &operator=(const CameraFarm &) = delete;

    // Adds the cameras and plugs each in; false (with err) when one does not
    // come up within the time-out.
    bool start(const std::vector<FarmCamera> &cameras, std::string &err, int readyMs = 15000);

    // Plugging in is starting its process; unplugging is SIGTERM, a pulled
    // cable SIGKILL. unplug answers whether the process ended cleanly (exit 0
    // after SIGTERM, or killed by the signal sent when that was SIGKILL).
    bool plug(size_t i, std::string &err, int readyMs = 15000);
    bool unplug(size_t i, int sig);
    // Unplugs every camera with SIGTERM; the number that ended cleanly.
    size_t stopAll();

    size_t size() const { return m_cams.size(); }
    const FarmCamera &camera(size_t i) const { return m_cams[i].setup; }
    bool running(size_t i) const { return i < m_cams.size() && m_cams[i].pid > 0; }
    // One JSON line per request the camera took (testcam --record).
    std::string recordPath(size_t i) const;
    std::string storeDir(size_t i) const;
    std::vector<std::string> records(size_t i) const;
    // The deployment file the cameras use; the station needs the same keys.
    const std::string &deployPath() const { return m_deploy; }
    const std::string &password() const { return m_password; }
    // Writes a station login file (mode 0600) holding the farm's login pair.
    bool writeLogins(const std::string &path) const;

private:
    struct Cam
    {
        FarmCamera setup;
        pid_t pid = -1;
    };
    std::string camDir(size_t i) const;
    bool waitReady(size_t i, int ms);

    std::string m_testcam;
    std::string m_dir;
    std::string m_password;
    std::string m_deploy;
    std::vector<Cam> m_cams;
};

} // namespace farm
