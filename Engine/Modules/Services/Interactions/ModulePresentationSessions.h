#pragma once

#include <cstdint>
#include <string_view>

struct SVComponentHandle;
struct SVPresentationSessionsService;

/// The presentation sessions of game components, started, advanced and ended by other entities.
namespace Solvarin::Modules::Interactions {

/// Finds on the target entity the single game component whose presentation
/// session is named `name` (1 to 96 bytes; `GameComponent::hasPresentation`). False
/// when none or more than one, for a requester that is not living, an
/// editor-only requester or target, one in another scene, or off the
/// scene execution thread.
bool findPresentationSession(
    uint64_t requester, uint64_t target, std::string_view name, SVComponentHandle& out);
/// Starts the component's presentation session (`GameComponent::presentation` phase 0) for
/// `argument`, a subject entity or 0. False unless requester and the session's entity are living,
/// not editor-only and in one scene, the handle names a game component of that entity, and a
/// non-zero subject is a living entity of that scene that is not editor-only.
bool beginPresentationSession(
    uint64_t requester, const SVComponentHandle& session, uint64_t argument);
/// Advances the component's presentation session by dt (phase 1); the checks of the begin.
bool tickPresentationSession(uint64_t requester, const SVComponentHandle& session, float dt);
/// Ends the component's presentation session (phase 2); requester and entity need only resolve, so
/// a session ends while its entity is torn down.
bool endPresentationSession(uint64_t requester, const SVComponentHandle& session);
/// "Solvarin.PresentationSessions" version 1.
const SVPresentationSessionsService* presentations();

} // namespace Solvarin::Modules::Interactions
