// Stand-in for the replay viewer: writes its arguments, one "arg=" line each,
// to "viewer-args.txt" beside itself.
#include <filesystem>
#include <fstream>

int main(int argc, char** argv) {
  const std::filesystem::path self = std::filesystem::absolute(argv[0]);
  const std::filesystem::path record = self.parent_path() / "viewer-args.txt";
  {
    std::ofstream f(record.string() + ".part", std::ios::binary);
    for (int i = 1; i < argc; ++i) f << "arg=" << argv[i] << "\n";
  }
  std::filesystem::rename(record.string() + ".part", record);
  return 0;
}
