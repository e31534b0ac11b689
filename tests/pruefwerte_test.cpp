// The test-vector mode of the real binary: it runs before anything else of
// the launcher and ends with its own exit code.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>

#include "tests/laufender_starter.h"

extern char** environ;

namespace kvl::test {
namespace {

namespace fs = std::filesystem;

// Runs the launcher with only these variables; its exit code, -1 on failure.
int ausfuehren(const std::vector<std::string>& umgebung) {
    std::vector<char*> env;
    for (const std::string& e : umgebung) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    std::string p = programm();
    char* argv[] = {p.data(), nullptr};
    pid_t pid;
    if (::posix_spawn(&pid, p.c_str(), nullptr, nullptr, argv, env.data()) != 0) return -1;
    int st = 0;
    if (::waitpid(pid, &st, 0) != pid || !WIFEXITED(st)) return -1;
    return WEXITSTATUS(st);
}

TEST(PruefwerteModus, ExitCodesAndNothingElseOfTheLauncher) {
    TempOrdner heim, tmp, werte;
    const std::vector<std::string> env = {"HOME=" + heim.pfad(), "TMPDIR=" + tmp.pfad(),
                                          "PATH=/usr/bin:/bin", "KVL_KEIN_BROWSER=1",
                                          "KVL_PRUEFWERTE=" + werte.pfad()};
    EXPECT_EQ(ausfuehren(env), 2);  // no ein.txt
    EXPECT_TRUE(fs::is_empty(werte.pfad()));

    std::ofstream(werte.pfad() + "/ein.txt") << "code ABCD-2345-EFGH\nzeile x\n";
    EXPECT_EQ(ausfuehren(env), 0);
    std::ifstream aus(werte.pfad() + "/aus.txt");
    std::string z1, z2;
    std::getline(aus, z1);
    std::getline(aus, z2);
    EXPECT_EQ(z1.rfind("code|ABCD2345EFGH|225f6c2cf84c8ba5", 0), 0u) << z1;
    EXPECT_EQ(z2, "zeile|-");
    EXPECT_TRUE(fs::exists(werte.pfad() + "/schluessel-1"));
    // No .ssh folder, no work folder: the mode ends before start-up proper.
    EXPECT_TRUE(fs::is_empty(heim.pfad()));
    EXPECT_TRUE(fs::is_empty(tmp.pfad()));
}

}  // namespace
}  // namespace kvl::test
