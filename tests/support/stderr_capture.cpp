/*
 * Points descriptor 2 at a temporary file while `fn` runs, then restores it and returns the text;
 * the flushes keep buffered output on its own side of each switch.
 */
#include "stderr_capture.h"

#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

QString stderrDuring(const std::function<void()> &fn)
{
    fflush(stderr);
    char tmpl[] = "/tmp/zd-stderr-XXXXXX";
    const int fd = mkstemp(tmpl);
    const int saved = dup(2);
    dup2(fd, 2);
    fn();
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    close(fd);
    QFile f(QString::fromLocal8Bit(tmpl));
    f.open(QIODevice::ReadOnly);
    const QString text = QString::fromUtf8(f.readAll());
    unlink(tmpl);
    return text;
}
