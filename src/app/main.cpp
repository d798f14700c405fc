/*
 * Passes the arguments on and returns the event loop's status.
 */
#include "app/app_start.h"

int main(int argc, char *argv[])
{
    return run_application(argc, argv);
}
