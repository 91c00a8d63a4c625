// Stand-in for a program started on the user's desktop: records who it runs
// as, its DISPLAY and its arguments into the file named by its first argument.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string out = argv[1];
  {
    std::ofstream f(out + ".part", std::ios::binary);
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("Uid:", 0) == 0) f << line << "\n";
    }
    const char* display = std::getenv("DISPLAY");
    f << "DISPLAY=" << (display ? display : "(none)") << "\n";
    for (int i = 2; i < argc; ++i) f << "arg=" << argv[i] << "\n";
  }
  std::filesystem::rename(out + ".part", out);
  return 0;
}
