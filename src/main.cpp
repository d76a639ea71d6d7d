#include "main.h"

// Placeholder until the driver is written.
int korviltane_main()
{
    return 0;
}
