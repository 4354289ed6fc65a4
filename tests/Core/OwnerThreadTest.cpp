/*
 * Checks when a thread counts as current for an OwnerThread: through registration, through a live
 * Scope or through claim().
 */
#include "Core/OwnerThread.h"

#include <gtest/gtest.h>

#include <thread>

using Solvarin::OwnerThread;

namespace {

// Runs f on a fresh thread. The join makes the write to result visible before it is read, and the
// result type must be default constructible. An exception leaving f would terminate the program.
template<typename F> auto onOtherThread(F f)
{
    decltype(f()) result {};
    std::thread([&] { result = f(); }).join();
    return result;
}

} // namespace

TEST(OwnerThread, RegisteredThreadAndScopesAreCurrent)
{
    OwnerThread rule;
    EXPECT_FALSE(rule.isCurrent());
    rule.registerCurrent();
    EXPECT_TRUE(rule.isCurrent());
    EXPECT_FALSE(rule.insideScope());
    EXPECT_FALSE(onOtherThread([&] { return rule.isCurrent(); }));
    EXPECT_TRUE(onOtherThread([&] {
        OwnerThread::Scope scope(rule);
        return rule.isCurrent() && rule.insideScope();
    }));
    // Scopes end with their lifetime and belong to their rule only.
    EXPECT_FALSE(onOtherThread([&] {
        OwnerThread other;
        {
            OwnerThread::Scope scope(rule);
        }
        OwnerThread::Scope scope(other);
        return rule.isCurrent();
    }));
}

TEST(OwnerThread, NestedScopesOfSeveralRules)
{
    OwnerThread a, b;
    {
        OwnerThread::Scope outer(a);
        {
            OwnerThread::Scope inner(b);
            EXPECT_TRUE(a.insideScope());
            EXPECT_TRUE(b.insideScope());
        }
        EXPECT_TRUE(a.insideScope());
        EXPECT_FALSE(b.insideScope());
    }
    EXPECT_FALSE(a.insideScope());
}

TEST(OwnerThread, ClaimFailsOnlyAgainstAnotherRegisteredThreadOutsideScopes)
{
    OwnerThread rule;
    EXPECT_TRUE(onOtherThread([&] { return rule.claim(); }));
    // The claim made by the finished thread still stands, so this thread is refused.
    EXPECT_FALSE(rule.claim());
    EXPECT_FALSE(rule.isCurrent());
    {
        OwnerThread::Scope scope(rule);
        // Claiming inside a scope moves the registration to this thread, which is why isCurrent()
        // stays true after the scope ends and other threads are refused.
        EXPECT_TRUE(rule.claim());
    }
    EXPECT_TRUE(rule.isCurrent());
    EXPECT_TRUE(rule.claim());
    EXPECT_FALSE(onOtherThread([&] { return rule.claim(); }));
}
