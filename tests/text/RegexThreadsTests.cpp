// The tree writer compiles and uses regular expressions on several threads at once.
#include "core/text/UnicodeText.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace corvane::unicode {
namespace {

// Two threads whose only link is a relaxed flag, as unrelated workers have none at all: the first
// compile on one must be ordered before the second thread's, or ThreadSanitizer reports a race on
// the tables ICU sets up once.
TEST(RegexThreads, FirstCompilesOnUnrelatedThreadsAreOrdered) {
    std::atomic<bool> firstDone{false};
    std::thread first([&] {
        const Regex whitespace("\\s+");
        EXPECT_EQ(whitespace.replaceAll("a  b", " "), "a b");
        firstDone.store(true, std::memory_order_relaxed);
    });
    std::thread second([&] {
        while (!firstDone.load(std::memory_order_relaxed)) {
            std::this_thread::yield();
        }
        const Regex special("[:#\\[\\]{}\"'@,&*!|>%`]");
        EXPECT_TRUE(special.search("a:b"));
    });
    first.join();
    second.join();
}

} // namespace
} // namespace corvane::unicode
