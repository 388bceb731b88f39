/*
 * Builds a small LAN from two network namespaces, fills it with testcam processes and can disturb
 * the link between them. enterNamespace has to run first: it keeps the cameras' namespace open in
 * g_camerasNs and leaves this process in the station's, and addressing, spawning and link faults
 * all go through that descriptor. start puts each address on the cameras' adapter and then calls
 * plug, which writes the camera's files, spawns it and lets waitReady poll its output file for the
 * listening line. plug, waitReady and unplug share the camera's pid, where a value above 0 marks a
 * process that still has to be ended and reaped.
 */
#include "camera_farm.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "netns_sandbox.h"

namespace farm {

namespace {

// Test keys of the farm; a deployment has its own.
const char kDeployIni[] = "[deploy]\npacketKey=0f0e0d0c0b0a09080706050403020100\n"
                          "passwordKey=8899aabbccddeeff0011223344556677\n"
                          "packageScrambleTable=00112233445566778899aabbccddeeff\n";
const char kUser[] = "admin";

// A file that cannot be opened reads as empty text. waitReady depends on this, since the child
// creates its output file only some time after the fork.
std::string fileText(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The mode counts only when open creates the file; an existing one keeps its permissions. The text
// must go out in a single write, so a short write is a failure, and so is an error reported by
// close.
bool writeFile(const std::string &path, const std::string &text, mode_t mode = 0600)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    const bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
    return close(fd) == 0 && ok;
}

// Puts s in quotes, with a backslash before each quote and backslash: a"b becomes "a\"b". Control
// characters are copied as they are, so s must not hold any.
std::string jsonText(const std::string &s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// Waits for the child to end, at most ms; its wait status or -1.
int reap(pid_t pid, int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The test comes after the body, so even ms = 0 asks for the status once.
    do {
        int st = 0;
        const pid_t r = waitpid(pid, &st, WNOHANG);
        if (r == pid)
            return st;
        if (r < 0)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < end);
    return -1;
}

// The cameras' namespace, held open by this descriptor; -1 before enterNamespace.
int g_camerasNs = -1;

// Starts a program with its arguments in the network namespace `ns` (this
// one when ns < 0), its output and errors into the file `out`; it dies with
// this process. -1 when it cannot be started.
pid_t spawnIn(int ns, const std::vector<std::string> &args, const std::string &out)
{
    // argv borrows the characters of args, which the caller keeps alive during the call. It is
    // complete before the fork, so the child has nothing to allocate before execvp.
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // The setting survives execvp. Linux ties it to the thread that forked, so that thread
        // must live as long as the cameras should.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0)
            _exit(126);
        // Only the child moves; the parent stays in its own namespace. The descriptor is
        // close-on-exec, so it is still usable here but gone in the started program.
        if (ns >= 0 && setns(ns, CLONE_NEWNET) != 0)
            _exit(126);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// Runs a program with its arguments in the cameras' namespace (or in this
// one, ns < 0), its output discarded; true when it exits 0.
bool runIn(int ns, const std::vector<std::string> &args)
{
    const pid_t pid = spawnIn(ns, args, "/dev/null");
    if (pid < 0)
        return false;
    const int st = reap(pid, 30000);
    // Without a status after 30 s the program is killed and reaped, so that no child is left
    // behind.
    if (st == -1) {
        kill(pid, SIGKILL);
        reap(pid, 5000);
        return false;
    }
    return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

// Splits at white space and knows no quoting. An argument that holds spaces has to go to runIn
// directly, as the nft chains in setLinkFaults do.
std::vector<std::string> words(const std::string &line)
{
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

bool camerasRun(const std::string &line)
{
    return runIn(g_camerasNs, words(line));
}

bool stationRun(const std::string &line)
{
    return runIn(-1, words(line));
}

} // namespace

FarmCamera defaultCamera(int i)
{
    char buf[64];
    FarmCamera c;
    snprintf(buf, sizeof buf, "FARM-CAM-%03d", i + 1);
    c.serial = buf;
    // The number fills the last two octets, high byte first: i = 299 gives 300, or 0x12c, and so
    // 02:00:00:46:01:2c.
    snprintf(buf, sizeof buf, "02:00:00:46:%02x:%02x", (i + 1) >> 8 & 0xff, (i + 1) & 0xff);
    c.mac = buf;
    snprintf(buf, sizeof buf, "FC%08d", 40000 + i + 1);
    c.cloudId = buf;
    c.qrText = "https://farm.invalid/qr?sn=" + c.serial + "&cid=" + c.cloudId;
    snprintf(buf, sizeof buf, "V01.10.%02d", i % 100);
    c.version = buf;
    c.runTime = 100000ull - 1000ull * unsigned(i);
    // 10.77.0.11 onwards, 200 to an octet.
    snprintf(buf, sizeof buf, "10.77.%d.%d", i / 200, 11 + i % 200);
    c.address = buf;
    return c;
}

// Works once per process. When the link commands at the end fail, g_camerasNs stays set, and a
// second call answers that the namespaces exist.
std::string enterNamespace()
{
    if (g_camerasNs >= 0)
        return "the farm's namespaces exist already";
    // The cameras' namespace first: made by entering it and coming back.
    const int outside = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    if (outside < 0)
        return "cannot open this process's network namespace";
    std::string why = netns::enterFresh();
    // Opened while this process is still inside, because /proc/self/ns/net names whichever
    // namespace it is in at the moment. The open descriptor keeps the namespace alive after the
    // process leaves.
    const int cameras = why.empty() ? open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC) : -1;
    // Done even when enterFresh failed, so that the process is back where it began before anything
    // is reported.
    const bool back = setns(outside, CLONE_NEWNET) == 0;
    close(outside);
    if (!back)
        return "cannot come back from the cameras' namespace";
    if (cameras < 0)
        return why.empty() ? "cannot open the cameras' namespace" : why;
    why = netns::enterFresh();
    if (!why.empty()) {
        close(cameras);
        return why;
    }
    // Set before the link commands, because camerasRun takes the namespace from it.
    g_camerasNs = cameras;
    // The path holds the pid instead of "self", so it leads to this descriptor from whichever
    // process opens it.
    const std::string there = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(cameras);
    if (!netns::ip("link set lo up") ||
        !netns::ip(std::string("link add ") + kStationAdapter + " type veth peer name " + kCameraAdapter +
                   " netns " + there) ||
        !netns::ip(std::string("addr add 10.77.0.1/16 dev ") + kStationAdapter) ||
        !netns::ip(std::string("link set ") + kStationAdapter + " up") || !camerasRun("ip link set lo up") ||
        !camerasRun(std::string("ip link set ") + kCameraAdapter + " up"))
        return "the veth pair would not come up (ip(8) from iproute2 needed)";
    return std::string();
}

// Needs enterNamespace first. The trial replaces and then deletes the root queue of the station's
// end, so a call while setLinkFaults is in force would end the faults on that end.
bool linkDelayAvailable()
{
    // Tried on the station's end and taken away again.
    if (!stationRun(std::string("tc qdisc replace dev ") + kStationAdapter + " root netem delay 1ms"))
        return false;
    stationRun(std::string("tc qdisc del dev ") + kStationAdapter + " root");
    return true;
}

std::string setLinkFaults(int lossPercent, int delayMs)
{
    if (g_camerasNs < 0)
        return "no farm namespaces";
    if (lossPercent < 0 || lossPercent > 100 || delayMs < 0 || delayMs > 10000)
        return "loss or delay out of range";
    // Both ends' queues, so that each way is faulted once; an nftables rule
    // in the cameras' namespace drops where the kernel has no netem.
    stationRun(std::string("tc qdisc del dev ") + kStationAdapter + " root");
    camerasRun(std::string("tc qdisc del dev ") + kCameraAdapter + " root");
    // The old faults go first, or a new netem loss would add to an nftables drop left from an
    // earlier call. Deleting what is not there fails, and that result is ignored.
    camerasRun("nft delete table inet zfarm");
    if (lossPercent == 0 && delayMs == 0)
        return std::string();
    const std::string netem = "root netem loss " + std::to_string(lossPercent) + "% delay " +
                              std::to_string(delayMs) + "ms";
    // Each end's queue acts on what that end sends. With 20 % loss and 50 ms, a request and its
    // answer both arrive in 0.8 * 0.8 = 64 % of cases, and the round trip takes 100 ms longer.
    if (stationRun(std::string("tc qdisc replace dev ") + kStationAdapter + " " + netem) &&
        camerasRun(std::string("tc qdisc replace dev ") + kCameraAdapter + " " + netem))
        return std::string();
    // The station's end may have taken netem although the cameras' end did not; left there, its
    // loss would add to the nftables drop.
    stationRun(std::string("tc qdisc del dev ") + kStationAdapter + " root");
    if (delayMs > 0)
        return "the kernel has no netem queue to delay packets";
    // The generator gives 0 to 99, so "< 10" drops the ten values 0 to 9, which is 10 %, and "<
    // 100" drops everything.
    const std::string drop = " numgen random mod 100 < " + std::to_string(lossPercent) + " drop";
    // The input chain drops what comes from the station, the output chain what goes to it. No
    // shell is involved, so the braces and the semicolon reach nft unchanged.
    const bool ok = camerasRun("nft add table inet zfarm") &&
                    runIn(g_camerasNs, {"nft", "add chain inet zfarm in { type filter hook input priority 0 ; }"}) &&
                    runIn(g_camerasNs, {"nft", "add chain inet zfarm out { type filter hook output priority 0 ; }"}) &&
                    camerasRun("nft add rule inet zfarm in" + drop) && camerasRun("nft add rule inet zfarm out" + drop);
    return ok ? std::string() : "neither netem nor an nftables rule would take the loss (tc(8), nft(8) needed)";
}

CameraFarm::CameraFarm(const std::string &testcamPath, const std::string &dir, const std::string &password)
    : m_testcam(testcamPath), m_dir(dir), m_password(password), m_deploy(dir + "/deploy.ini")
{
    mkdir(m_dir.c_str(), 0700);
    writeFile(m_deploy, kDeployIni);
    writeFile(m_dir + "/pass.txt", m_password + "\n");
}

CameraFarm::~CameraFarm()
{
    stopAll();
}

std::string CameraFarm::camDir(size_t i) const
{
    return m_dir + "/cam" + std::to_string(i + 1);
}

std::string CameraFarm::recordPath(size_t i) const
{
    return camDir(i) + "/requests.jsonl";
}

std::string CameraFarm::storeDir(size_t i) const
{
    return camDir(i) + "/store";
}

std::vector<std::string> CameraFarm::records(size_t i) const
{
    std::vector<std::string> lines;
    std::ifstream in(recordPath(i));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool CameraFarm::writeLogins(const std::string &path) const
{
    return writeFile(path, std::string("[logins]\nDevUserName=") + kUser + "\nDevPassword=" + m_password
                               + "\nStreamProto1UserName=streamer\nStreamProto1Password=" + m_password + "\n");
}

// Needs enterNamespace first. On failure the cameras already plugged in keep running and all added
// ones keep their index; stopAll or the destructor ends them.
bool CameraFarm::start(const std::vector<FarmCamera> &cameras, std::string &err, int readyMs)
{
    const size_t first = m_cams.size();
    for (const FarmCamera &c : cameras) {
        // The camera's address is one of the addresses on the cameras' end.
        const std::string cidr = c.address + "/16";
        // "replace" also succeeds when the adapter already has the address, where "add" would
        // fail.
        if (!camerasRun("ip addr replace " + cidr + " dev " + kCameraAdapter)) {
            err = "cannot give " + c.serial + " the address " + c.address;
            return false;
        }
        m_cams.push_back(Cam{c, -1});
    }
    for (size_t i = first; i < m_cams.size(); ++i)
        if (!plug(i, err, readyMs))
            return false;
    return true;
}

// Serves the first start and each later one alike: the setup and the index stay in m_cams, so a
// camera comes back with the same address, identity and store folder. A running camera is left
// alone.
bool CameraFarm::plug(size_t i, std::string &err, int readyMs)
{
    Cam &cam = m_cams[i];
    if (cam.pid > 0)
        return true;
    const FarmCamera &c = cam.setup;
    const std::string dir = camDir(i);
    mkdir(dir.c_str(), 0700);
    mkdir(storeDir(i).c_str(), 0700);
    std::ostringstream search;
    search << "{\"SerialNo\":" << jsonText(c.serial) << ",\"MAC\":" << jsonText(c.mac)
           << ",\"CloudID\":" << jsonText(c.cloudId) << ",\"P2PQRCode\":" << jsonText(c.qrText)
           << ",\"SoftwareVersion\":" << jsonText(c.version) << ",\"DeviceRunTime\":" << c.runTime
           << ",\"Address\":" << jsonText(c.address) << ",\"Submask\":\"255.255.0.0\"}";
    std::vector<std::string> args = {m_testcam, "--port", std::to_string(c.port), "--address", c.address,
                                     "--deploy", m_deploy, "--password-file", m_dir + "/pass.txt",
                                     "--user", kUser, "--record", recordPath(i), "--store-dir", storeDir(i),
                                     "--search-if", kCameraAdapter, "--search-json", dir + "/search.json",
                                     "--announce-ms", "1000"};
    if (!writeFile(dir + "/search.json", search.str())) {
        err = "cannot write the search record of " + c.serial;
        return false;
    }
    if (!c.knobs.empty()) {
        if (!writeFile(dir + "/knobs.json", c.knobs)) {
            err = "cannot write the knobs of " + c.serial;
            return false;
        }
        args.insert(args.end(), {"--knobs", dir + "/knobs.json"});
    }
    for (const std::string &f : c.faults)
        args.insert(args.end(), {"--fault", f});
    args.insert(args.end(), c.extra.begin(), c.extra.end());

    const std::string out = dir + "/stdout.txt";
    // The text of an earlier run must go before the spawn. Otherwise waitReady could find the old
    // listening line before the new process has truncated the file.
    unlink(out.c_str());
    const pid_t pid = spawnIn(g_camerasNs, args, out);
    if (pid < 0) {
        err = "cannot start " + c.serial;
        return false;
    }
    // Stored before waitReady, which waits on this pid and resets it when the process ends early.
    cam.pid = pid;
    if (!waitReady(i, readyMs)) {
        err = c.serial + " did not come up: " + fileText(out);
        // After a time-out this kills the process. When waitReady saw it end, the pid is already
        // -1 and unplug returns at once.
        unplug(i, SIGKILL);
        return false;
    }
    return true;
}

bool CameraFarm::waitReady(size_t i, int ms)
{
    const std::string want = "listening " + m_cams[i].setup.address + ":" + std::to_string(m_cams[i].setup.port);
    const std::string out = camDir(i) + "/stdout.txt";
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        if (fileText(out).find(want) != std::string::npos)
            return true;
        int st = 0;
        if (waitpid(m_cams[i].pid, &st, WNOHANG) == m_cams[i].pid) {
            // waitpid has reaped the process, so its pid may go to another one and must not be
            // signalled again.
            m_cams[i].pid = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

// A camera that is not running counts as cleanly ended. The pid is forgotten in every case, so
// plug can start the camera again.
bool CameraFarm::unplug(size_t i, int sig)
{
    Cam &cam = m_cams[i];
    if (cam.pid <= 0)
        return true;
    kill(cam.pid, sig);
    int st = reap(cam.pid, 10000);
    if (st == -1) {
        kill(cam.pid, SIGKILL);
        st = reap(cam.pid, 10000);
    }
    cam.pid = -1;
    if (st == -1)
        return false;
    // A process that had already exited by itself has an exit status instead of the signal, and
    // the answer is false.
    if (sig == SIGKILL)
        return WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL;
    // A camera that needed the SIGKILL above ended by a signal, so it is not counted as clean.
    return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

size_t CameraFarm::stopAll()
{
    // All are told first, so they end side by side.
    for (Cam &cam : m_cams)
        if (cam.pid > 0)
            kill(cam.pid, SIGTERM);
    size_t clean = 0;
    // unplug signals each camera again and reaps it. A child that has already ended keeps its pid
    // until then, so the second signal cannot hit another process.
    for (size_t i = 0; i < m_cams.size(); ++i)
        clean += unplug(i, SIGTERM) ? 1 : 0;
    return clean;
}

} // namespace farm
