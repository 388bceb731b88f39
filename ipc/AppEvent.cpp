/*
 * Supplies AppEvent::Instance() through a macro; the signals need no bodies here.
 */
#include "AppEvent.h"

#include "IPCSingleton.h"

IPC_DEFINE_INSTANCE(AppEvent)
