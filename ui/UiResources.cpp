/*
 * Registers the zendrel_ui Qt resources explicitly, since the linker may drop a static library's
 * own initialiser.
 */
#include "UiResources.h"

#include <QtGlobal>

void initUiResources()
{
    Q_INIT_RESOURCE(zendrel_ui);
}
