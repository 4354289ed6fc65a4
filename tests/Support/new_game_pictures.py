"""What the new-game checks read in their pictures: the game lit once the new game's black has lifted, the
sample's pause panel drawn over the game (or over the black while it still lifts), and the HUD's objective."""
from png_rgba import read_png_rgba

# Fractions of the width and height: a part of the pause panel at every view size, and a strip left of it.
PANEL = (0.33, 0.22, 0.67, 0.45)
SIDE = (0.0, 0.0, 0.25, 1.0)
# Inside the sample HUD's objective card in the top-right corner (at 1280 x 720), its colour, and the
# shares of the card's colour and of its light text that a shown objective has there.
OBJECTIVE = (0.79, 0.055, 0.96, 0.09)
OBJECTIVE_COLOUR = (44, 55, 66)
OBJECTIVE_CARD, OBJECTIVE_TEXT = 0.5, 0.02
# The sample's lit game reads a mean luma of about 150, black 0.
LIT = 60.0
# The sample's panel colour (#2b303c, nearly opaque) and how far a pixel of it may stray.
PANEL_COLOUR = (43, 48, 60)
PANEL_TOLERANCE = 24


def pixels(path, box):
    """Every second pixel's (r, g, b) in `box` of the PNG at `path`."""
    width, height, rows = read_png_rgba(path)
    x0, y0, x1, y1 = box
    return [tuple(rows[y][x * 4:x * 4 + 3]) for y in range(int(y0 * height), int(y1 * height), 2)
            for x in range(int(x0 * width), int(x1 * width), 2)]


def mean_luma(path, box=(0.0, 0.0, 1.0, 1.0)):
    """The mean luma (0 to 255) of `box` in the picture."""
    values = [0.2126 * r + 0.7152 * g + 0.0722 * b for r, g, b in pixels(path, box)]
    return sum(values) / max(len(values), 1)


def panel_share(path):
    """The share of the panel's part of the picture that has the panel's colour."""
    shown = pixels(path, PANEL)
    near = [p for p in shown if all(abs(p[i] - PANEL_COLOUR[i]) <= PANEL_TOLERANCE for i in range(3))]
    return len(near) / max(len(shown), 1)


def lit_game(path):
    """None when the picture shows the lit game, else what is wrong."""
    luma = mean_luma(path)
    return None if luma > LIT else f"{path} is dark (mean luma {luma:.1f})"


def pause_over_game(path):
    """None when the pause panel shows and the lit game beside it, else what is wrong."""
    share, side = panel_share(path), mean_luma(path, SIDE)
    if share < 0.4 or side <= LIT:
        return f"{path}: no pause panel over the game (panel colour on {share:.0%}, side luma {side:.1f})"
    return None


def pause_over_black(path):
    """None when the pause panel shows while the picture around it is still dark, else what is wrong."""
    share, side = panel_share(path), mean_luma(path, SIDE)
    if share < 0.4 or side > LIT:
        return f"{path}: no pause panel over the black (panel colour on {share:.0%}, side luma {side:.1f})"
    return None


def objective_shown(path):
    """None when the HUD's objective card with its text shows, else what is wrong."""
    shown = pixels(path, OBJECTIVE)
    card = sum(all(abs(p[i] - OBJECTIVE_COLOUR[i]) <= PANEL_TOLERANCE for i in range(3)) for p in shown)
    text = sum(0.2126 * r + 0.7152 * g + 0.0722 * b > 150 for r, g, b in shown)
    card, text = card / max(len(shown), 1), text / max(len(shown), 1)
    if card < OBJECTIVE_CARD or text < OBJECTIVE_TEXT:
        return f"{path}: no HUD objective in its corner (card colour on {card:.0%}, text on {text:.0%})"
    return None


def differ(first, second, least=0.05):
    """Whether more than `least` of the two same-sized pictures' sampled pixels differ by more than 8."""
    changed = [a != b and max(abs(x - y) for x, y in zip(a, b)) > 8
               for a, b in zip(pixels(first, (0.0, 0.0, 1.0, 1.0)), pixels(second, (0.0, 0.0, 1.0, 1.0)))]
    return sum(changed) > least * max(len(changed), 1)


# The sample's interaction prompt: a dark card (#101218cc) with a gold bar on its left (#b8a06a), drawn beside
# what it names, wherever that is on the screen; the keycap and the prompt's light text sit inside the card.
PROMPT_BAR = (184, 160, 106)
PROMPT_BAR_TOLERANCE = 20
PROMPT_BAR_HEIGHT = 0.03
PROMPT_CARD_DARK = 70
PROMPT_TEXT_LIGHT = 180


def prompt_shown(path):
    """None when an interaction prompt (its bar, its dark card and light text in it) shows, else what is wrong."""
    width, height, rows = read_png_rgba(path)

    def rgb(x, y):
        return rows[y][x * 4:x * 4 + 3]

    def luma(p):
        return 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]

    def bar(p):
        return all(abs(p[i] - PROMPT_BAR[i]) <= PROMPT_BAR_TOLERANCE for i in range(3))

    least = max(int(PROMPT_BAR_HEIGHT * height), 4)
    card = int(0.12 * width)
    for x in range(width - card):
        run = 0
        for y in range(height):
            run = run + 1 if bar(rgb(x, y)) and not bar(rgb(x + 4, y)) else 0
            if run < least:
                continue
            top = y - run + 1
            inside = [rgb(cx, cy) for cy in range(top, y + 1) for cx in range(x + 4, x + card)]
            dark = sum(luma(p) < PROMPT_CARD_DARK for p in inside) / len(inside)
            light = sum(luma(p) > PROMPT_TEXT_LIGHT for p in inside) / len(inside)
            if dark >= 0.6 and light >= 0.02:
                return None
    return f"{path}: no interaction prompt (no dark card with text beside a gold bar)"
