/* Linked into each page's example by run-examples.sh: the program then
 * runs on the simulated device that the script prepared, as a page
 * program runs on the device itself. */
#include <stdlib.h>
#include <unistd.h>

#include "OmCgiHost.h"

__attribute__((constructor)) static void example_root(void)
{
	const char *root = getenv("OMCGI_EXAMPLE_ROOT");

	if (root == NULL || OmHostSetRoot(root) != 0)
		_exit(99);
}
