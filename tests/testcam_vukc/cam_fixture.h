#pragma once
// The client library against a test camera process: the camera records
// every request it takes into a JSON-lines file; callbacks of the client
// are counted here.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>
#include <dirent.h>
#include <string.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "testcam_process.h"
#include "test_util.h"
#include "udp_test_support.h"
#include "vukc_api.h"

namespace camtest {

// Keys of the station's deployment (the camera writes its own, with the same packet key).
class KeysEnv : public ::testing::Environment {
public:
    void SetUp() override
    {
        udptest::enter_private_netns();
        deploy_ = std::make_unique<vukt::DeployFile>("packetKey=0f0e0d0c0b0a09080706050403020100\n"
                                                     "passwordKey=00112233445566778899aabbccddeeff\n");
    }
    void TearDown() override { deploy_.reset(); }

private:
    std::unique_ptr<vukt::DeployFile> deploy_;
};

// One request as the camera saw it.
struct Rec {
    uint64_t peer = 0;
    uint32_t channel = 0, stream = 0, cmd = 0, param = 0, len = 0;
    std::string tag, payload; // payload in hex
    int hbInterval = 0, hbCounts = 0; // the heartbeat the peer's session runs with
};

// What the client's callbacks reported.
struct Seen {
    std::mutex lock;
    std::vector<std::pair<void *, int>> status;
    std::vector<int> formatProgress;
    std::vector<int> resetKey;
    std::vector<std::string> alarms;
    std::vector<std::pair<uint32_t, std::string>> vodQueries;
    std::vector<std::string> logs;
    struct Frame {
        uint32_t id; // live: the stream; playback: its id
        int type;    // -1: a playback message without frame
        std::string text; // descriptions only
        uint32_t length;  // bytes of the frame
        uint64_t pts;
        uint32_t codec;    // codec_id
        uint32_t channels; // audio: chn_cnt
        std::string head;  // the first bytes of the frame data
    };
    std::vector<Frame> live, vod;
    std::string download; // file download blocks, joined
    size_t downloadBlocks = 0, emptyBlocks = 0;
    void clear()
    {
        std::lock_guard<std::mutex> g(lock);
        status.clear();
        formatProgress.clear();
        resetKey.clear();
        alarms.clear();
        vodQueries.clear();
        logs.clear();
        live.clear();
        vod.clear();
        download.clear();
        downloadBlocks = emptyBlocks = 0;
    }
    size_t logsWith(const std::string &text)
    {
        std::lock_guard<std::mutex> g(lock);
        size_t n = 0;
        for (const std::string &l : logs)
            n += l.find(text) != std::string::npos;
        return n;
    }
};

// Never destroyed: the library's transport threads may still log while the
// process ends.
inline Seen &seen()
{
    static Seen *s = new Seen;
    return *s;
}

// What a callback was handed; a null frame has type -1.
inline Seen::Frame frameSeen(uint32_t id, const vuk_frame_s *f)
{
    if (!f)
        return {id, -1, std::string(), 0, 0, 0, 0, std::string()};
    const bool audio = f->type == VUK_FRAME_AUDIO;
    const std::string head(reinterpret_cast<const char *>(f->data), f->length < 4 ? f->length : 4);
    return {id,
            (int)f->type,
            f->type == VUK_FRAME_SDP ? std::string((char *)f->data, f->length) : std::string(),
            f->length,
            audio ? f->audio.pts : f->video.pts,
            audio ? f->audio.codec_id : f->video.codec_id,
            audio ? f->audio.chn_cnt : 0u,
            head};
}

inline vukc_param_s clientParams()
{
    vukc_param_s p{};
    p.role = VUK_ROLE_PC;
    p.conn_max_num = 8;
    p.connect_cb = [](void *s, int status, void *) {
        std::lock_guard<std::mutex> g(seen().lock);
        seen().status.push_back({s, status});
    };
    p.disk_format_cb = [](void *, int param, void *) {
        std::lock_guard<std::mutex> g(seen().lock);
        seen().formatProgress.push_back(param);
    };
    p.reset_key_cb = [](void *, int param, void *) {
        std::lock_guard<std::mutex> g(seen().lock);
        seen().resetKey.push_back(param);
    };
    p.alarm_cb = [](void *, uint8_t, uint8_t *d, uint32_t n, void *) {
        std::lock_guard<std::mutex> g(seen().lock);
        seen().alarms.emplace_back(reinterpret_cast<char *>(d), n);
    };
    p.vod_query_cb = [](void *, uint8_t, uint32_t param, uint8_t *d, uint32_t n, void *) {
        std::lock_guard<std::mutex> g(seen().lock);
        seen().vodQueries.emplace_back(param, std::string(reinterpret_cast<char *>(d), n));
    };
    p.live_data_cb = [](void *, uint8_t, uint8_t stream, vuk_frame_s *f, void *) {
        std::lock_guard<std::mutex> g(seen().lock);
        if (seen().live.size() < 100000)
            seen().live.push_back(frameSeen(stream, f));
    };
    p.vod_data_cb = [](void *, uint8_t, uint32_t param, vuk_frame_s *f, void *) {
        std::lock_guard<std::mutex> g(seen().lock);
        if (seen().vod.size() < 100000)
            seen().vod.push_back(frameSeen(param, f));
    };
    p.download_data_cb = [](void *, uint8_t, uint8_t *d, uint32_t n, void *) {
        std::lock_guard<std::mutex> g(seen().lock);
        ++seen().downloadBlocks;
        seen().emptyBlocks += n == 0;
        if (seen().download.size() + n <= 64u * 1024 * 1024)
            seen().download.append(reinterpret_cast<char *>(d), n);
    };
    p.log_cb = [](uint8_t, const char *text) {
        std::lock_guard<std::mutex> g(seen().lock);
        if (seen().logs.size() < 10000)
            seen().logs.emplace_back(text);
    };
    return p;
}

// Seconds a login may take on a busy machine; an answer ends the wait sooner.
constexpr uint32_t kLoginSeconds = 10;

// A camera process with its record file and store folder.
class Cam {
public:
    explicit Cam(std::vector<std::string> extra = {}) : port_(udptest::free_udp_port())
    {
        char tmpl[] = "/tmp/camcmd_XXXXXX";
        dir_ = mkdtemp(tmpl);
        extra.insert(extra.end(), {"--record", record(), "--store-dir", dir_});
        cam_ = std::make_unique<srvtest::TestCam>(port_, extra);
    }
    ~Cam()
    {
        cam_.reset();
        if (DIR *d = opendir(dir_.c_str())) {
            while (dirent *e = readdir(d))
                if (e->d_name[0] != '.')
                    unlink((dir_ + "/" + e->d_name).c_str());
            closedir(d);
        }
        rmdir(dir_.c_str());
    }
    bool ready() { return cam_->ready(); }
    bool output(const std::string &want, int ms) { return cam_->output(want, ms); }
    uint16_t port() const { return port_; }
    std::string dir() const { return dir_; }
    std::string record() const { return dir_ + "/requests.jsonl"; }

    int connect(void **h, uint32_t version = 0x00020002, const char *pass = "pw", uint32_t timeout = kLoginSeconds,
                uint32_t hbInterval = 0, uint32_t hbCount = 0)
    {
        vukc_connect_param_s c{};
        c.version = version;
        strcpy(c.server_ip, "127.0.0.1");
        c.server_port = port_;
        strcpy(c.username, "admin");
        strncpy(c.password, pass, sizeof c.password - 1);
        c.timeout = timeout;
        c.heartbeat_interval = hbInterval;
        c.heartbeat_timeout = hbCount;
        return vukc_connect(&c, h);
    }

    // Every request recorded so far.
    std::vector<Rec> records() const
    {
        std::vector<Rec> out;
        std::ifstream f(record());
        std::string line;
        while (std::getline(f, line)) {
            cJSON *j = cJSON_Parse(line.c_str());
            if (!j)
                continue;
            auto num = [j](const char *k) {
                const cJSON *v = cJSON_GetObjectItemCaseSensitive(j, k);
                return cJSON_IsNumber(v) ? v->valuedouble : -1.0;
            };
            auto text = [j](const char *k) {
                const cJSON *v = cJSON_GetObjectItemCaseSensitive(j, k);
                return cJSON_IsString(v) ? std::string(v->valuestring) : std::string();
            };
            Rec r;
            r.peer = (uint64_t)num("peer");
            r.channel = (uint32_t)num("channel");
            r.stream = (uint32_t)num("stream");
            r.cmd = (uint32_t)num("cmd");
            r.param = (uint32_t)num("param");
            r.len = (uint32_t)num("len");
            r.tag = text("tag");
            r.payload = text("payload");
            r.hbInterval = (int)num("hb_interval");
            r.hbCounts = (int)num("hb_counts");
            out.push_back(r);
            cJSON_Delete(j);
        }
        return out;
    }

    // Records after the first `from`.
    std::vector<Rec> since(size_t from) const
    {
        std::vector<Rec> all = records();
        return from < all.size() ? std::vector<Rec>(all.begin() + (long)from, all.end()) : std::vector<Rec>();
    }

    std::string file(const std::string &name) const
    {
        std::ifstream f(dir_ + "/" + name, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

private:
    uint16_t port_;
    std::string dir_;
    std::unique_ptr<srvtest::TestCam> cam_;
};

// A knobs file for the camera's --knobs, removed by the destructor.
class KnobsFile {
public:
    explicit KnobsFile(const std::string &json) : path_(vukt::tempFile(vukt::Bytes(json.begin(), json.end()))) {}
    ~KnobsFile() { unlink(path_.c_str()); }
    KnobsFile(const KnobsFile &) = delete;
    KnobsFile &operator=(const KnobsFile &) = delete;
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

// The client initialised for one test, released after it.
class ClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        seen().clear();
        vukc_param_s p = clientParams();
        ASSERT_EQ(vukc_init(&p), VUK_OK);
    }
    void TearDown() override { vukc_release(); }
};

inline std::string hexOf(const std::string &s)
{
    return vukt::hex(vukt::Bytes(s.begin(), s.end()));
}

// Waits up to ms for pred to hold.
template <class P> bool waitFor(P pred, int ms)
{
    for (int i = 0; i < ms / 5; ++i) {
        if (pred())
            return true;
        usleep(5000);
    }
    return pred();
}

} // namespace camtest
