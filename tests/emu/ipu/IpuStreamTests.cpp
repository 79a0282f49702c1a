// MPEG-2 streams decoded through the IPU.
