/* A stand-in plugin that writes to the process's standard output, as plugins do. */
#include <stdio.h>

void pluginSay(const char* text)
{
	printf("%s\n", text);
}
