/*
 * Runs a callable and turns a standard exception into its text; anything else thrown passes
 * through to the caller.
 */
#include "Support/ErrorOf.h"

#include <exception>

std::string errorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}
