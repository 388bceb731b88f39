#pragma once
// What the code under test writes to stderr (the toolkit's message boxes in
// test mode write there).
#include <QString>

#include <functional>

QString stderrDuring(const std::function<void()> &fn);
