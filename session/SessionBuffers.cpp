// The data exported for the callers: the id alphabet and the buffers that
// the CGI programs use as their own.
#include "OmCgi.h"

extern "C" {

// Spelled out: the alphabet has no terminator, which a string literal
// would need room for.
// Visibility comes from the declaration in the header.
const char randomcode[62] = {
    '0', '1', '2', '3', '4', '5', '6', '7', '8', '9',
    'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm',
    'n', 'o', 'p', 'q', 'r', 's', 't', 'u', 'v', 'w', 'x', 'y', 'z',
    'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M',
    'N', 'O', 'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z'};

OMCGI_API char szListCmd[5] = "list";
OMCGI_API char szList[6] = "admin";
OMCGI_API char szClient[11520];
OMCGI_API char argv[8];
OMCGI_API char ELEM_NAME[4];

}  // extern "C"
