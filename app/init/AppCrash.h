#pragma once
#include <QString>

// On SEGV, BUS, ILL, FPE or ABRT writes "<folder>/yyyy-MM-dd-HH-mm-ss.dmp"
// (local time) with the signal, the fault address and a backtrace, says so on
// stderr and ends the process. No memory image is written: stacks and heaps
// hold logins. The folder is created and the UTC offset taken now, because
// the handler may only make async-signal-safe calls.
void installCrashHandler(const QString &folder);
