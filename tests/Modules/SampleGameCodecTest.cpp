/*
 * Loads the built sample module, finds the codec for one enumerated field through reflection, and
 * reads and writes that field on a live component.
 */
#include "Modules/Components/Reflection/ModuleReflection.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

using namespace Solvarin;
using json = nlohmann::json;

#ifdef SOLVARIN_SAMPLE_MODULE
TEST(SampleGameCodec, SpinnerModeTravelsThroughTheCodec)
{
    // RTLD_LOCAL keeps the module's symbols out of the global lookup, so its entry points are
    // fetched with dlsym.
    void* library = dlopen(SOLVARIN_SAMPLE_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const auto catalog = ModuleReflection::discover(library, "SampleGame");
    const auto codec = catalog.at({"SampleGame.Spinner", "mode"});
    const auto query = reinterpret_cast<SVModuleQueryFn>(dlsym(library, "solvarin_module_query"));
    ASSERT_NE(query, nullptr);
    const auto* descriptor
        = static_cast<const SVComponentDescriptor*>(query(SV_MODULE_QUERY_VERSION)->entries);
    void* spinner = descriptor->create(nullptr, 1);
    ASSERT_NE(spinner, nullptr);

    json mode;
    EXPECT_TRUE(ModuleReflection::read(*codec, spinner, mode));
    // A new instance starts at choice 0, so the 2 read back later must come from the write.
    EXPECT_EQ(mode, 0);
    EXPECT_TRUE(ModuleReflection::write(*codec, spinner, 2));
    EXPECT_TRUE(ModuleReflection::read(*codec, spinner, mode));
    EXPECT_EQ(mode, 2);
    // Not one of the choices: refused before the module sees it.
    EXPECT_FALSE(ModuleReflection::write(*codec, spinner, 3));
    // A value of the wrong JSON type is refused as well, not converted.
    EXPECT_FALSE(ModuleReflection::write(*codec, spinner, "swing"));
    // Reading again proves that neither refused write disturbed the stored 2.
    EXPECT_TRUE(ModuleReflection::read(*codec, spinner, mode));
    EXPECT_EQ(mode, 2);
    descriptor->destroy(spinner);
    // The library stays mapped: the codec's pointers lead into it.
}
#endif
