#pragma once
// Records, in order and while it lives, the slots of objects of one class
// that signals run directly through connections made by name (the form's
// on_<object>_<signal> slots, SIGNAL/SLOT connections). One recorder at a
// time; GUI thread only.
#include <QByteArray>
#include <QObject>
#include <QStringList>

class SlotRecorder
{
public:
    explicit SlotRecorder(const QMetaObject &cls);
    ~SlotRecorder();
    SlotRecorder(const SlotRecorder &) = delete;
    SlotRecorder &operator=(const SlotRecorder &) = delete;

    QStringList names() const { return m_slots; }
    int count(const char *slot) const { return m_slots.count(QLatin1String(slot)); }
    void clear() { m_slots.clear(); }

private:
    static void slotBegin(QObject *caller, int index, void **argv);
    const QMetaObject &m_cls;
    QStringList m_slots;
};
