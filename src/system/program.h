// The program's command line and standard streams as the game reads and
// writes them everywhere: arguments in UTF-8, output as bytes.
#pragma once

#include <string>
#include <vector>

namespace plat {

// The arguments after the program's name, in UTF-8. On POSIX they are
// main's own; on Windows main's argv is in the ANSI code page, so they are
// read again from the wide command line.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Standard output and error written as bytes: Windows' C library would
// otherwise write every "\n" as "\r\n". On Windows a window program started
// from a console also writes to that console. Nothing to do elsewhere.
void UseBinaryStandardStreams();

}  // namespace plat
