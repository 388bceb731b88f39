/*
 * Before each test an empty file is created and its path exported, and afterwards both are
 * removed, so a derived class just names its variable.
 */
#pragma once
// A temporary value file that the variable `env` points at for one test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

class TempConfFile : public ::testing::Test
{
protected:
    explicit TempConfFile(const char *env) : env_(env) {}
    std::string path;
    void SetUp() override
    {
        char tmpl[] = "/tmp/zd-conf-XXXXXX";
        // mkstemp creates the file with mode 0600, readable by its owner alone.
        int fd = mkstemp(tmpl);
        ASSERT_GE(fd, 0);
        close(fd);
        path = tmpl;
        setenv(env_, path.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv(env_);
        unlink(path.c_str());
    }
    void write(const std::string &text) { std::ofstream(path) << text; }

private:
    const char *env_;
};
