// A printer on the network for the terminal tests: listens on a loopback port that the kernel
// picks, writes that port to DIR/port, and keeps the bytes of each connection (one job of a
// socket queue) in DIR/job-1, DIR/job-2, ..., each file appearing whole when its connection
// ends. Runs until it is sent SIGTERM.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: byte_sink DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener, 8) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    std::perror("byte_sink");
    return 1;
  }
  std::ofstream(dir + "/port.part") << ntohs(addr.sin_port) << "\n";
  std::rename((dir + "/port.part").c_str(), (dir + "/port").c_str());
  for (int job = 1;; ++job) {
    const int fd = accept(listener, nullptr, nullptr);
    if (fd < 0) continue;
    const std::string part = dir + "/job-" + std::to_string(job) + ".part";
    std::ofstream out(part, std::ios::binary);
    char buffer[8192];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) out.write(buffer, n);
    out.close();
    close(fd);
    std::rename(part.c_str(), (dir + "/job-" + std::to_string(job)).c_str());
  }
}
