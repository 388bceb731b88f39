// The title bar's drop-down menu: language switch and About; the update notice.
#include "FrmZendrel.h"

// Builds the Language and Help menus of btnMenuMore.
void FrmZendrel::initMenus()
{
}

// Checks the action of the language in force.
void FrmZendrel::updateLanguageMenu()
{
}

// Offers a newer version, or tells the operator there is none.
void FrmZendrel::slot_receiveLastestVersion(QString version, bool active)
{
}
