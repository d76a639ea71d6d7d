/*
 * Passes control to korviltane_main() and returns its result as the exit status.
 */
#include "main.h"

int main()
{
    return korviltane_main();
}
