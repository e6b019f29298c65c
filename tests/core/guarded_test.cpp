/*
 * Tests Guarded<T>. lock() returns a guard, and an exception escaping while a guard is alive
 * poisons the value. After that, lock_unless_poisoned gives nothing. held_by_this_thread is true
 * only on the thread holding the guard.
 */
#include "core/guarded.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

TEST(Guarded, HolderThatThrowsPoisonsTheLock) {
    Guarded<int> value(1);
    try {
        auto held = value.lock();
        *held = 2;
        throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(value.poisoned());
    EXPECT_FALSE(value.lock_unless_poisoned().has_value());
}

TEST(Guarded, NormalReleaseKeepsItUsableAndTracksTheHolder) {
    Guarded<int> value(1);
    {
        auto held = value.lock();
        EXPECT_TRUE(value.held_by_this_thread());
        bool other_sees_held = true;
        std::thread([&] { other_sees_held = value.held_by_this_thread(); }).join();
        EXPECT_FALSE(other_sees_held);
        *held = 5;
    }
    EXPECT_FALSE(value.held_by_this_thread());
    EXPECT_EQ(**value.lock_unless_poisoned(), 5);
    // A guard destroyed in a catch block of an unrelated exception does not poison.
    try {
        throw 1;
    } catch (int) {
        // The guard here is made and destroyed while the exception is already caught, so poisoning
        // depends on an exception unwinding through a live guard.
        auto held = value.lock();
    }
    EXPECT_FALSE(value.poisoned());
}
