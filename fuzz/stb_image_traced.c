/* The picture reader compiled into each fuzz program, so libFuzzer sees its
   branches and AddressSanitizer its memory; the program's own copy comes
   from the system library, which the definitions here take the place of. */
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
