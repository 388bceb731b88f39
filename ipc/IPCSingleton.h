#pragma once
// The program's process-wide objects: made on first use under a lock (the
// pointer checked before and after taking it), deleted when the process ends.
#include <QMutex>
#include <memory>

template <class T, class Make>
T *ipcSingleton(std::unique_ptr<T> &self, QMutex &lock, Make make)
{
    if (!self) {
        QMutexLocker l(&lock);
        if (!self)
            self.reset(make());
    }
    return self.get();
}

// Defines T::Instance(); the constructor may be private.
#define IPC_DEFINE_INSTANCE(T)                                       \
    T *T::Instance()                                                 \
    {                                                                \
        static QMutex lock;                                          \
        static std::unique_ptr<T> self;                              \
        return ipcSingleton(self, lock, [] { return new T; });       \
    }
