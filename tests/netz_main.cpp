// Every network test runs in a fresh network namespace of its own: the PC's
// interfaces, routes and ports are that test's alone, the relay can take its
// real ports while other tests run, and nothing one test set up is seen by
// the next.

#include <gtest/gtest.h>
#include <sched.h>

#include <cstdio>
#include <cstdlib>

namespace {

bool eigenerNetzraum() {
    return ::unshare(CLONE_NEWNET) == 0 && std::system("ip link set lo up") == 0;
}

// The namespace belongs to the thread that runs the tests and to the threads
// it starts afterwards; the old one goes away with its last user.
class FrischerNetzraum : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        if (!eigenerNetzraum()) {
            std::perror("unshare(CLONE_NEWNET)");
            std::abort();
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!eigenerNetzraum()) {
        std::perror("unshare(CLONE_NEWNET) (root needed)");
        return 1;
    }
    ::testing::UnitTest::GetInstance()->listeners().Append(new FrischerNetzraum);
    return RUN_ALL_TESTS();
}
