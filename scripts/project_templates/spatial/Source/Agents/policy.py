"""The project's agent policy: the Experiments document runs it with the "policy" controller.

`act(observation)` is called before every tick and returns the impulse [x, y, z] for the agent. The
observation holds "tick", "agent" (the agent's id), "goal" ("position" and "radius") and "entities"
(each with "id", "position" and "velocity"). Impulses longer than 0.5 are cut to 0.5.
"""


def act(observation):
    agent = next(e for e in observation["entities"] if e["id"] == observation["agent"])
    goal = observation["goal"]["position"]
    # Steer towards the goal, braking with the velocity so the agent settles instead of overshooting.
    return [0.2 * (g - p) - 0.1 * v for g, p, v in zip(goal, agent["position"], agent["velocity"])]
