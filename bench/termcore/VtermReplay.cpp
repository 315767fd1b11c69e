// The reference for bench_termreplay: a file fed through libvterm's screen
// layer (80x25) in blocks, the page printed as text at the end, as
// zc-termreplay does with ours.
#include <vterm.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_vterm_replay FILE\n");
    return 2;
  }
  int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 1;
  VTerm* vt = vterm_new(25, 80);
  vterm_set_utf8(vt, 0);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  std::vector<char> block(1 << 20);
  for (;;) {
    ssize_t n = ::read(fd, block.data(), block.size());
    if (n <= 0) break;
    vterm_input_write(vt, block.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  std::string page;
  for (int row = 0; row < 25; ++row) {
    char line[4 * 80 + 1];
    VTermRect r{row, row + 1, 0, 80};
    std::size_t n = vterm_screen_get_text(screen, line, sizeof line - 1, r);
    page.append(line, n);
    page += '\n';
  }
  std::fputs(page.c_str(), stdout);
  vterm_free(vt);
  return 0;
}
