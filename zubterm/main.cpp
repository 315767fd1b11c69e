// ZubTerm: the terminal program for calling the ZubMail mailbox.
#include "zubterm/Program.h"

int main(int argc, char** argv) { return zc::RunProgram(argc, argv); }
