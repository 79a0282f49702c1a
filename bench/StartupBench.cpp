// Start-up of the application: "quarn -nogui" booting the demo ROM with the stand-in plugins
// (scripts/quarn-session.sh, under xvfb-run without a display), its session folder a temporary
// one. Prints the time from the start to a running machine and to the stand-in GS's snapshot at
// the 60th vsync, and the resident memory of the idle running machine. Figures, no verdict.
#include <cstdio>
#include <cstdlib>
#include <string>

int main()
{
	char pattern[] = "/tmp/startup-bench-XXXXXX";
	if (!mkdtemp(pattern))
	{
		std::fprintf(stderr, "startup-bench: no temporary folder\n");
		return 1;
	}
	const std::string folder = pattern;
	const std::string session = folder + "/session";
	std::string cmd = std::getenv("DISPLAY") ? "" : "xvfb-run -a ";
	cmd += "env QUARN_SESSION_PROBE=1 '" QUARN_SESSION_SCRIPT "' '" QUARN_BUILD_DIR "' '" QUARN_DEMO_ROM "' '" + session + "'";
	std::printf("quarn start-up (demo ROM, stand-in plugins, nogui):\n");
	std::fflush(stdout);
	const int rc = std::system(cmd.c_str());
	std::system(("rm -rf '" + folder + "'").c_str());
	return rc == 0 ? 0 : 1;
}
