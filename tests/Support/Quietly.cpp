/*
 * Brackets the call with GoogleTest's stdout and stderr captures and discards both texts.
 */
#include "Support/Quietly.h"

#include <gtest/gtest.h>

void quietly(const std::function<void()>& fn)
{
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    fn();
    ::testing::internal::GetCapturedStdout();
    ::testing::internal::GetCapturedStderr();
}
