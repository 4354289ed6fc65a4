#pragma once

// Boundary tables over the audio record tests: each mutation of a valid record, alone.

#include "Modules/Services/Audio/ModuleAudioRecords.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace AudioRecordCases {

template <class T>
struct Mutation {
    const char* name;
    std::function<void(T&)> change;
    bool accepted;
};

/// The valid record passes, and each mutation of it passes or is refused as its row says.
template <class T>
void check(const T& valid, const std::vector<Mutation<T>>& mutations)
{
    EXPECT_TRUE(Solvarin::Modules::Audio::acceptable(valid));
    for (const Mutation<T>& m : mutations) {
        SCOPED_TRACE(m.name);
        T record = valid;
        m.change(record);
        EXPECT_EQ(Solvarin::Modules::Audio::acceptable(record), m.accepted);
    }
}

} // namespace AudioRecordCases
