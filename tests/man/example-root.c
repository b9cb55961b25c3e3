/* Linked into each page's example by run-examples.sh: the program then
 * runs on the simulated device that the script prepared, as a page
 * program runs on the device itself, on a clock held at the script's
 * moment, so that what an example prints never depends on when it runs. */
#include <stdlib.h>
#include <unistd.h>

#include "OmCgiHost.h"

__attribute__((constructor)) static void example_root(void)
{
	const char *root = getenv("OMCGI_EXAMPLE_ROOT");
	const char *now = getenv("OMCGI_EXAMPLE_NOW");

	if (root == NULL || now == NULL || OmHostSetRoot(root) != 0)
		_exit(99);
	OmHostSetClock(1, atoll(now));
}
