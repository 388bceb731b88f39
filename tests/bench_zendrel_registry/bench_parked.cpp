// The registry's parked set with many devices parked at once, as a flood of
// search answers with made-up serial numbers leaves it: the mean time per
// call to park a device, find it by serial and by park id, and release it,
// for growing counts. Bounded calls keep the same time per call at every
// count; a scan of the set would grow with it.
//
//   bench_zendrel_registry [most=100000]
#include "IPCHelper.h"
#include "KNetDevice.h"
#include "KText.h"

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <vector>

namespace {

double nowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e9 + double(ts.tv_nsec);
}

IPCHelper::Device device(int i)
{
    KDevSrchUserData r;
    kSetText(r.SerialNo, QStringLiteral("BENCH-%1").arg(i, 6, 10, QLatin1Char('0')));
    r.NetProtocolSet = 0x80;
    IPCHelper::Device d(new KNetDevice(KPROTO_VUKC, 1, 1));
    d->setUserData(r);
    return d;
}

struct PerCall
{
    double park, bySerial, byId, release;
};

// Every device parked, each found by serial and by id, then each released;
// in each phase the set holds about `devices.size()` devices.
PerCall run(const std::vector<IPCHelper::Device> &devices, const std::vector<QString> &serials)
{
    const double n = double(devices.size());
    std::vector<quint64> ids(devices.size());
    PerCall r{};
    double t = nowNs();
    for (size_t i = 0; i < devices.size(); ++i)
        ids[i] = IPCHelper::addDeletedDevice(devices[i]);
    r.park = (nowNs() - t) / n;
    size_t found = 0;
    t = nowNs();
    for (const QString &s : serials)
        found += IPCHelper::getDeletedDevice(s) ? 1 : 0;
    r.bySerial = (nowNs() - t) / n;
    t = nowNs();
    for (quint64 id : ids)
        found += IPCHelper::getDeletedDevice(id) ? 1 : 0;
    r.byId = (nowNs() - t) / n;
    t = nowNs();
    for (const IPCHelper::Device &d : devices)
        IPCHelper::removeDeletedDevice(d);
    r.release = (nowNs() - t) / n;
    if (found != 2 * devices.size() || !IPCHelper::takeDeletedDevices().isEmpty()) {
        fprintf(stderr, "bench_zendrel_registry: the parked set lost devices\n");
        exit(1);
    }
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    const int most = argc > 1 ? atoi(argv[1]) : 100000;
    if (most < 1000) {
        fprintf(stderr, "usage: bench_zendrel_registry [most >= 1000]\n");
        return 2;
    }
    std::vector<IPCHelper::Device> all;
    std::vector<QString> serials;
    for (int i = 0; i < most; ++i) {
        all.push_back(device(i));
        serials.push_back(all.back()->serialNumber());
    }
    printf("%10s %12s %12s %12s %12s   (ns per call)\n", "parked", "park", "by serial", "by id", "release");
    PerCall first{}, last{};
    for (int n = 1000; n <= most; n = n * 10 > most && n < most ? most : n * 10) {
        const std::vector<IPCHelper::Device> devices(all.begin(), all.begin() + n);
        const std::vector<QString> someSerials(serials.begin(), serials.begin() + n);
        const PerCall r = run(devices, someSerials);
        printf("%10d %12.0f %12.0f %12.0f %12.0f\n", n, r.park, r.bySerial, r.byId, r.release);
        if (n == 1000)
            first = r;
        last = r;
    }
    printf("time per call at %d parked over that at 1000: park %.1f, by serial %.1f, by id %.1f, release %.1f\n",
           most, last.park / first.park, last.bySerial / first.bySerial, last.byId / first.byId,
           last.release / first.release);
    return 0;
}
