// Program entry of the test station.
#include "AppMain.h"

int main(int argc, char *argv[])
{
    return appMain(argc, argv, appParts());
}
