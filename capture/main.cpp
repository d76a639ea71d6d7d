/*
 * Hands the command line to captureMain() and returns its exit status.
 */
#include "show_capture.h"

int main(int argc, char **argv)
{
    return captureMain(argc, argv);
}
