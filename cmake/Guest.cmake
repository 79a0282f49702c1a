# Guest programs for the emulated processors, built from source with Debian's MIPS cross tools.
# (filled in by the guest tooling)
