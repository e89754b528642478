// SPDX-License-Identifier: BSD-2-Clause-Patent
// Stands in for the inspector's helper in the confinement's tests: reports,
// as one framed message on its standard output, what it started with (its
// open descriptors, its environment, its arguments and the size of the
// request on its standard input).
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern char **environ;

int main(int Argc, char **Argv) {
  std::string Report = "descriptors";
  if (DIR *Folder = opendir("/proc/self/fd")) {
    const int Own = dirfd(Folder);
    for (dirent *Entry; (Entry = readdir(Folder)) != nullptr;) {
      if (Entry->d_name[0] == '.' || std::atoi(Entry->d_name) == Own) continue;
      Report += std::string(" ") + Entry->d_name;
    }
    closedir(Folder);
  }
  unsigned Environment = 0;
  for (char **Setting = environ; *Setting != nullptr; ++Setting) ++Environment;
  struct stat Request = {};
  fstat(0, &Request);
  Report += ", environment " + std::to_string(Environment) + ", arguments";
  for (int Argument = 1; Argument < Argc; ++Argument) Report += std::string(" ") + Argv[Argument];
  Report += ", request " + std::to_string(Request.st_size) + " bytes";
  const uint16_t Header[4] = {1, 0, static_cast<uint16_t>(Report.size()), 0};
  (void)!write(1, Header, sizeof Header);
  (void)!write(1, Report.data(), Report.size());
  return 0;
}
