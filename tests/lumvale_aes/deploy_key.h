/*
 * Writes the given text to a deploy.ini in a fresh temporary directory and points
 * ZENDREL_DEPLOY_CONF at it until the object is destroyed. The variable belongs to the whole
 * process, so two objects must not overlap.
 */
#pragma once
// A packet key of the test's own in a temporary deployment file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <string>
#include <unistd.h>
#include <vector>

class TempDeploy {
public:
    explicit TempDeploy(const std::string &body)
    {
        char dir[] = "/tmp/lumvdeployXXXXXX";
        dir_ = mkdtemp(dir);
        path_ = dir_ + "/deploy.ini";
        FILE *f = fopen(path_.c_str(), "w");
        fputs(body.c_str(), f);
        fclose(f);
        chmod(path_.c_str(), 0600); // the library reads only an owner-only file
        setenv("ZENDREL_DEPLOY_CONF", path_.c_str(), 1);
    }
    ~TempDeploy()
    {
        unsetenv("ZENDREL_DEPLOY_CONF");
        // The file goes first, because rmdir removes only an empty directory.
        remove(path_.c_str());
        rmdir(dir_.c_str());
    }

    static std::string keyLine(const std::vector<uint8_t> &key)
    {
        std::string s = "[deploy]\npacketKey=";
        // Two digits and the terminator.
        char b[3];
        for (uint8_t x : key) {
            snprintf(b, sizeof b, "%02x", x);
            s += b;
        }
        return s + "\n";
    }

private:
    std::string dir_, path_;
};
