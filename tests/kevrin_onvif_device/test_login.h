#pragma once
// The default ONVIF login the test binary writes into its own login file;
// its password is the scripted camera's.
constexpr const char* kDefaultUser = "lineop";
