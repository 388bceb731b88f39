/*
 * Notes slot names through QtCore's process-wide signal-spy hooks. The constructor publishes the
 * recorder in a static pointer and then registers the callback table; QtCore calls slotBegin as a
 * slot starts, which finds the recorder through that pointer, filters the call and appends the
 * name. The destructor unregisters the table before it clears the pointer.
 */
#include "slot_recorder.h"

#include <QMetaMethod>
#include <QThread>

// QtCore's signal-spy hooks (the ones QtTest's signal dump uses); declared
// here as QtCore exports them.
struct QSignalSpyCallbackSet
{
    typedef void (*BeginCallback)(QObject *caller, int signal_or_method_index, void **argv);
    typedef void (*EndCallback)(QObject *caller, int signal_or_method_index);
    BeginCallback signal_begin_callback, slot_begin_callback;
    EndCallback signal_end_callback, slot_end_callback;
};
void Q_DECL_IMPORT qt_register_signal_spy_callbacks(QSignalSpyCallbackSet *callback_set);

namespace {

SlotRecorder *&current()
{
    static SlotRecorder *recorder = nullptr;
    return recorder;
}

QSignalSpyCallbackSet &callbacks()
{
    // Static, because QtCore is handed a pointer to the set and not a copy.
    static QSignalSpyCallbackSet set{};
    return set;
}

} // namespace

SlotRecorder::SlotRecorder(const QMetaObject &cls) : m_cls(cls)
{
    current() = this;
    callbacks().slot_begin_callback = &SlotRecorder::slotBegin;
    qt_register_signal_spy_callbacks(&callbacks());
}

SlotRecorder::~SlotRecorder()
{
    qt_register_signal_spy_callbacks(nullptr);
    current() = nullptr;
}

void SlotRecorder::slotBegin(QObject *caller, int index, void **)
{
    SlotRecorder *r = current();
    // Comparing meta-object addresses accepts objects of exactly this class, not of a subclass.
    // The thread test drops calls made outside the object's own thread.
    if (!r || !caller || QThread::currentThread() != caller->thread() || caller->metaObject() != &r->m_cls)
        return;
    const QMetaMethod m = caller->metaObject()->method(index);
    if (m.isValid())
        r->m_slots << QString::fromLatin1(m.name());
}
