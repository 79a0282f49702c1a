/* A GS plugin library of an API version that is not the one of the GS kind. */
#include <stdint.h>

uint32_t PS2EgetLibType(void)
{
	return 0x01;
}

const char* PS2EgetLibName(void)
{
	return "Old GS";
}

uint32_t PS2EgetLibVersion2(uint32_t type)
{
	(void)type;
	return (1u << 16) | (2u << 8) | 3u;
}
