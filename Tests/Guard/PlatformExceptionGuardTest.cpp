/*
 * Checks the wrapper that runs a block and turns a PlatformException into a false result plus a
 * filled PlatformError. A normal end returns true and leaves the error as it was, while exceptions
 * of other types travel on to the caller. The error slot is optional, and the block runs
 * synchronously.
 */
#include "PlatformExceptionGuard.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// The description expected afterwards is the exception's reason, or its name when it was thrown
// without one.
struct GuardCase {
    const char* label;
    std::function<void()> block;
    bool expectOk;
    std::string expectDescription;
};

TEST(PlatformExceptionGuard, TurnsPlatformExceptionsIntoErrors)
{
    const GuardCase cases[] = {
        {"normal end", [] {}, true, "untouched"},
        {"reason", [] { throw PlatformException("NSInternalInconsistency", "x"); }, false, "x"},
        {"no reason gives the name", [] { throw PlatformException("TapFailed"); }, false, "TapFailed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Starts with recognisable values, so a success that wrote to the slot would show.
        PlatformError err{"untouched", 99, "untouched"};
        EXPECT_EQ(PlatformExceptionGuard::catchException(c.block, &err), c.expectOk);
        EXPECT_EQ(err.description, c.expectDescription);
        if (c.expectOk) {
            EXPECT_EQ(err.code, 99);
        } else {
            EXPECT_EQ(err.code, 1);
            EXPECT_EQ(err.domain, PlatformError::kDomain);
        }
    }
}

TEST(PlatformExceptionGuard, WithoutErrorSlotOnlyReturnsFalse)
{
    EXPECT_FALSE(PlatformExceptionGuard::catchException([] { throw PlatformException("n", "r"); }));
    EXPECT_TRUE(PlatformExceptionGuard::catchException([] {}));
}

TEST(PlatformExceptionGuard, OtherExceptionsPassThrough)
{
    PlatformError err;
    EXPECT_THROW(PlatformExceptionGuard::catchException([] { throw std::runtime_error("boom"); }, &err),
                 std::runtime_error);
    // Even a thrown int, which has no std::exception base, must get through unchanged.
    EXPECT_THROW(PlatformExceptionGuard::catchException([] { throw 42; }, &err), int);
    EXPECT_TRUE(err.description.empty());
}

TEST(PlatformExceptionGuard, RunsTheBlockExactlyOnceOnTheCallersThread)
{
    int runs = 0;
    const auto caller = std::this_thread::get_id();
    // A default id matches no running thread, so the comparison below fails if the block never
    // ran.
    std::thread::id ranOn;
    EXPECT_TRUE(PlatformExceptionGuard::catchException([&] {
        ++runs;
        ranOn = std::this_thread::get_id();
    }));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(ranOn, caller);
}

} // namespace
