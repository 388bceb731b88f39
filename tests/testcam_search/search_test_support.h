#pragma once
// Shared by the search tests: a deployment file with the password key, and
// the station's reading of a search answer.
#include <stdlib.h>
#include <unistd.h>

#include <sstream>
#include <string>

#include "KMessageParse.h"

namespace searchtest {

// A deployment file with the password and packet keys, named by $ZENDREL_DEPLOY_CONF
// while it lives.
class DeployFile {
public:
    DeployFile()
    {
        char tmpl[] = "/tmp/tcsearch-deploy-XXXXXX";
        int fd = mkstemp(tmpl);
        if (fd < 0)
            return;
        const char ini[] = "[deploy]\npasswordKey=8899aabbccddeeff0011223344556677\npacketKey=0f0e0d0c0b0a09080706050403020100\n";
        ok_ = write(fd, ini, sizeof ini - 1) == ssize_t(sizeof ini - 1);
        close(fd);
        path_ = tmpl;
        setenv("ZENDREL_DEPLOY_CONF", path_.c_str(), 1);
    }
    ~DeployFile()
    {
        unsetenv("ZENDREL_DEPLOY_CONF");
        if (!path_.empty())
            unlink(path_.c_str());
    }
    bool ok() const { return ok_; }

private:
    std::string path_;
    bool ok_ = false;
};

// The station's record of an answer, or an empty text when it does not parse.
inline std::string stationView(const std::string &json, KDevSrchUserData *out = nullptr)
{
    KDevSrchUserData r;
    if (KMessageParse::parseLanSearchData(json.c_str(), int(json.size()), r) != 0)
        return std::string();
    if (out)
        *out = r;
    std::ostringstream o;
    o << std::hex << "type=" << r.DeviceType << std::dec << " sn=" << r.SerialNo << " cloud=" << r.CloudID
      << " model=" << r.DeviceModel << " name=" << r.DeviceName << " ver=" << r.SoftwareVersion
      << " mac=" << r.MAC << " dhcp=" << r.DHCP << " addr=" << r.Address << " mask=" << r.Submask
      << " gw=" << r.GateWay << " dns=" << r.DNS << " ch=" << r.ChannelNum << " spc=" << r.StreamNumPerChannel
      << " sc=" << r.StreamCount << " nps=" << r.NetProtocolSet << " eth=" << r.EthSupport
      << " ftm=" << r.FactoryTestMode;
    return o.str();
}

} // namespace searchtest
