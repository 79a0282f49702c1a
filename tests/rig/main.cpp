// quarn-rig: runs a guest program under an EE provider and prints its output and registers.
#include "Rig.h"

int main(int argc, char** argv)
{
	return Rig::Main(std::vector<std::string>(argv + 1, argv + argc), stdout, stderr);
}
