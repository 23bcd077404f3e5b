// Tags files for editors, written from an index's definitions.
#pragma once

// `vex tags [-e] [-o FILE]`: argv[0] is "tags". Returns the exit status.
int tags_command(int argc, char** argv);
