#pragma once
// Classes of the ONVIF client that leave libkevrin are marked with this.
#define ONVIF_EXPORT __attribute__((visibility("default")))
