#!/usr/bin/env python3
"""The sample's runtime screens drawn at 1280 x 720 by `play --ui`, each against its golden picture and the
layout its dump gives: the save station's slot cards in columns (number, label, place, date) that line up from
card to card, the chess board's 64 cells in eight rows with the cursor on D4, its status line and the knight
image in its strip of loose pieces, the keypad's twelve keys in four rows of three under its device's title,
the quick-use key icon in its slot below the drawer's title, the piano's 88 keys side by side inside the window with each black key
across a gap between white ones, the pause menu's "Return to the main menu?" box over none of the menu's rows,
the front end's "PRESS ANY BUTTON"
centred in its box low on the screen with the hints below it on a dark box and no HUD over the title, the settings values
centred between arrows that stay in one column, the cinematic subtitle centred near the bottom, a new game
that fades in from black within its first frames, the HUD objective in its box at the top right once the game
plays, and the third-person hero lit in its skin material while it walks, seen from the side with its feet a
stride apart (SOLVARIN_UPDATE_GOLDEN=1 rewrites the goldens; a mismatch leaves the actual picture in the output
folder).

Usage: demo_screens_check.py <SolvarinDemo> <sample project folder> <golden folder> <output folder>
"""
import concurrent.futures
import os
import shutil
import sys
import tempfile

import democheck

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_reflection_fog_check import compare_golden, read_png_rgba  # noqa: E402

WIDTH, HEIGHT = 1280, 720
# The keypad opened at frame 30 takes a wrong code, then the right one and closes; the save radio opens at 100
# (saved at 110, closed at 120), quick use at 160 (its drawer in place by 178, the key used at 190), the board at
# 200 (closed at 220) and the piano at 300.
DEVICES = ["--key", "32:9", "--key", "34:9", "--key", "36:9", "--key", "38:9", "--key", "40:Return",
           "--key", "44:1", "--key", "46:2", "--key", "48:3", "--key", "50:4", "--key", "52:Return",
           "--key", "110:Return", "--key", "120:Escape", "--key", "190:Return", "--key", "220:Escape"]
FRONT = {"SOLVARIN_RUNTIME_FRONTEND": "1"}
NEW_GAME = ["--key", "20:Return", "--key", "100:Return"]
# name, scene, frames, extra arguments, environment, and the screens shot earlier in the same play as (name,
# frames): every device screen in the Devices play (the keypad with two digits of the second code), the title
# before the new game's first key and the fade 25 frames into the new game (one play each, as the frames at
# 1280 x 720 are most of the check's time).
PLAYS = [
    ("piano", "Scenes/Devices.sscene", 302, DEVICES, {},
     [("keypad", 47), ("save_station", 112), ("quick_use", 186), ("chess", 210)]),
    ("pause_confirm", "Scenes/Main.sscene", 22, ["--key", "10:Escape", "--key", "14:Up", "--key", "18:Return"], {},
     []),
    ("hud", "Scenes/FrontEnd.sscene", 170, NEW_GAME, FRONT, [("title", 20), ("new_game_fade", 125)]),
    ("settings", "Scenes/Main.sscene", 24, ["--key", "10:Escape", "--key", "14:Down", "--key", "18:Return"], {}, []),
    ("subtitle", "Scenes/Interactions.sscene", 100, [], {}, []),
    # The orbit lifted from its 25 degrees to about 29, the hero walks to the right across the view; frame 60 is
    # a full stride.
    ("hero_walk", "Scenes/ThirdPerson.sscene", 60,
     ["--hold", "3-6:MouseRight", "--mouse", "4:0,-25", "--hold", "10-59:D"], {}, []),
]


# The knight's colour as the sample writes it, and the key icon's.
KNIGHT = (150, 24, 30)
KEY_ICON = (184, 160, 106)
# The keypad's positions, four rows of three, as their elements.
KEYPAD = [["safe-key-1", "safe-key-2", "safe-key-3"], ["safe-key-4", "safe-key-5", "safe-key-6"],
          ["safe-key-7", "safe-key-8", "safe-key-9"], ["safe-clear", "safe-key-0", "safe-confirm"]]


def lit_skin(rgb):
    """The humanoid's skin as its material lights it: its green and blue in the skin's proportions to red."""
    r, g, b = rgb
    return r > 90 and 0.78 < g / r < 0.92 and 0.62 < b / r < 0.82


def figure(rows):
    """The largest patch of lit skin (four-connected) as its (x, y) pixels: the hero, without skin-coloured specks."""
    left = {(x, y) for y, row in enumerate(rows) for x in range(len(row) // 4) if lit_skin(row[4 * x:4 * x + 3])}
    best = set()
    while left:
        seed = left.pop()
        patch, todo = {seed}, [seed]
        while todo:
            x, y = todo.pop()
            for n in ((x + 1, y), (x - 1, y), (x, y + 1), (x, y - 1)):
                if n in left:
                    left.discard(n)
                    patch.add(n)
                    todo.append(n)
        best = max(best, patch, key=len)
    return best


def stride(rows):
    """How far apart the hero's feet are against its height: the width of the figure's lowest quarter over the
    figure's height."""
    pixels = figure(rows)
    if not pixels:
        return 0.0
    top, bottom = min(y for _, y in pixels), max(y for _, y in pixels)
    height = bottom - top + 1
    feet = [x for x, y in pixels if y >= bottom - height / 4]
    return (max(feet) - min(feet) + 1) / height


def boxes(stdout):
    """The dump's shown elements as (selector, (x, y, w, h), own text), in document order."""
    out = []
    for line in stdout.splitlines():
        parts = line.split()
        if len(parts) >= 5 and line.startswith("  ") and all(p.lstrip("-").isdigit() for p in parts[1:5]):
            text = line[line.index('"') + 1:-1] if line.endswith('"') and '"' in line else ""
            out.append((parts[0], tuple(int(p) for p in parts[1:5]), text))
    return out


def text_of(found, selector):
    for name, _, text in found:
        if name == selector or name.startswith(selector + "."):
            return text
    return None


def find(found, selector):
    """The box of the first element whose selector starts with `selector` and then ends or goes on with a class."""
    for name, box, _ in found:
        if name == selector or name.startswith(selector + "."):
            return box
    return None


def mean_luma(path):
    _, _, rows = read_png_rgba(path)
    total = sum(0.3 * row[x] + 0.59 * row[x + 1] + 0.11 * row[x + 2]
                for row in rows[::4] for x in range(0, WIDTH * 4, 16))
    return total / (len(rows[::4]) * WIDTH // 4)


def check_save_station(found, check):
    columns = ["radio-save-slot-index", "radio-save-slot-label", "radio-save-slot-name", "radio-save-slot-meta"]
    cards = []
    for slot in range(3):
        card = find(found, f"button#radio-save-slot-{slot}")
        inside = [(name, box) for name, box, _ in found if card and name.startswith("span.radio-save-slot-")
                  and card[0] <= box[0] < card[0] + card[2] and card[1] <= box[1] < card[1] + card[3]]
        cards.append([next((box for name, box in inside if name == "span." + c), None) for c in columns])
    if not check(all(None not in card for card in cards), f"slot cards without their four columns: {cards}"):
        return
    for card in cards:
        check(all(card[i][0] + card[i][2] <= card[i + 1][0] for i in range(3)), f"a card's columns overlap: {card}")
    # Columns of their own: each starts where it starts on the other cards and is as wide, whatever its text.
    for i, column in enumerate(columns):
        spans = {(card[i][0], card[i][2]) for card in cards}
        check(len(spans) == 1, f"{column} spans (x, width) {sorted(spans)} on the three cards")


def check_chess(found, check):
    cells = [(name, box) for name, box, _ in found if name.startswith("div.chess-cell.")]
    xs, ys = sorted({box[0] for _, box in cells}), sorted({box[1] for _, box in cells})
    sized = all(box[2] >= 30 and box[3] >= 30 for _, box in cells)
    if not check(len(cells) == 64 and len(xs) == 8 and len(ys) == 8 and sized,
                 f"{len(cells)} board cells in {len(xs)} columns and {len(ys)} rows, all sized {sized}"):
        return
    cursor = [box for name, box in cells if ".cursor" in name]
    # Rows run from 8 at the top down to 1: D4 is the fourth column and the fifth row from the top.
    check(cursor == [next(box for _, box in cells if box[0] == xs[3] and box[1] == ys[4])],
          f"the cursor cell {cursor} is not D4")


def check_board_pieces(found, picture, check):
    """The board's status line, and the knight image among its loose pieces in the picture."""
    status = text_of(found, "span#chess-status")
    check(status == "CURSOR D4 // SELECT A PIECE", f"chess: the status reads {status!r}")
    strip = find(found, "div#chess-piece-strip")
    if check(strip is not None, "chess: no strip of loose pieces in the dump"):
        width, height, rows = read_png_rgba(picture)
        x, y, w, h = strip
        knight = sum(1 for py in range(max(y, 0), min(y + h, height)) for px in range(max(x, 0), min(x + w, width))
                     if all(abs(rows[py][4 * px + c] - KNIGHT[c]) < 30 for c in range(3)))
        # About 1,000 of them show.
        check(knight >= 160, f"chess: {knight} knight pixels in the strip {strip}")


def overlaps(a, b):
    return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]


def coloured(rows, box, colour):
    """How many pixels inside `box` are within 30 of `colour` on every channel."""
    x, y, w, h = box
    return sum(1 for py in range(max(y, 0), min(y + h, len(rows))) for px in range(max(x, 0), min(x + w, WIDTH))
               if all(abs(rows[py][4 * px + c] - colour[c]) < 30 for c in range(3)))


def check_keypad(found, check):
    # The heading is the device's own title, not the document's placeholder.
    check(text_of(found, "h2#safe-title") == "Wall Safe",
          f"the keypad's heading reads {text_of(found, 'h2#safe-title')!r}, not its device's title 'Wall Safe'")
    keys = [[find(found, "button#" + key) for key in row] for row in KEYPAD]
    if not check(all(None not in row for row in keys), f"keys missing from the dump: {keys}"):
        return
    columns = [{row[c][0] for row in keys} for c in range(3)]
    rows = [{box[1] for box in row} for row in keys]
    check(all(len(c) == 1 for c in columns) and all(len(r) == 1 for r in rows),
          f"the keys are not in columns {columns} and rows {rows}")
    xs, ys = [min(c) for c in columns], [min(r) for r in rows]
    check(xs == sorted(set(xs)) and ys == sorted(set(ys)), f"the keypad's columns {xs} and rows {ys} out of order")
    check(not any(overlaps(a, b) for row in keys for a in row for other in keys for b in other if a is not b),
          "two keypad keys overlap")


def check_piano(found, check):
    white = [box for name, box, _ in found if name.startswith("div#piano-key-") and ".piano-white-key" in name]
    black = [box for name, box, _ in found if name.startswith("div#piano-key-") and ".piano-black-key" in name]
    if not check(len(white) == 52 and len(black) == 36, f"{len(white)} white and {len(black)} black keys"):
        return
    steps = {b[0] - a[0] for a, b in zip(white, white[1:])}
    check(len({box[1] for box in white}) == 1 and min(steps) > 0 and max(steps) - min(steps) <= 1,
          f"the white keys are not side by side in one row: rows {sorted({box[1] for box in white})}, steps {steps}")
    check(all(box[0] >= 0 and box[0] + box[2] <= WIDTH and box[1] + box[3] <= HEIGHT for box in white + black),
          "a piano key runs out of the window")
    check(all(box[1] == white[0][1] and box[3] < white[0][3] for box in black),
          "the black keys do not hang from the top of the white ones, shorter")
    edges = [box[0] for box in white]
    check(all(any(abs(box[0] + box[2] / 2 - edge) <= 2 for edge in edges) for box in black),
          "a black key does not sit across a gap between white keys")


def check_quick_use(found, rows, check):
    drawer, grid = find(found, "div#quick-use-drawer"), find(found, "div#quick-use-grid")
    slot = find(found, "div#quick-item-slot-0")
    if not check(None not in (drawer, grid, slot), f"drawer {drawer}, grid {grid}, slot {slot}"):
        return
    check(drawer[0] + drawer[2] <= WIDTH, f"the drawer {drawer} is not in the window yet")
    title = (drawer[0], drawer[1], drawer[2], grid[1] - drawer[1])
    over, inside = coloured(rows, title, KEY_ICON), coloured(rows, slot, KEY_ICON)
    check(over == 0 and inside >= 200, f"{over} key icon pixels over the title, {inside} in its slot")


def check_pause_confirm(found, check):
    confirm = find(found, "div#pause-return-confirm")
    rows = [find(found, selector) for selector in ("button#pause-resume", "button#pause-settings",
                                                    "button#pause-main-menu", "div#pause-controls")]
    if check(confirm is not None and None not in rows, f"pause confirm: box {confirm}, rows {rows}"):
        check(not any(overlaps(confirm, row) for row in rows), f"the confirm box {confirm} covers a row of {rows}")
        check(confirm[1] + confirm[3] <= HEIGHT, f"the confirm box {confirm} runs out of the window")


def check_title_hints(found, rows, check):
    """The hints read as light text on a dark box, whatever the floor behind them."""
    controls = find(found, "div#menu-controls")
    if check(controls is not None, "no hints on the title"):
        x, y, w, h = controls
        luma = [0.3 * rows[py][4 * px] + 0.59 * rows[py][4 * px + 1] + 0.11 * rows[py][4 * px + 2]
                for py in range(y, y + h) for px in range(x, x + w)]
        luma.sort()
        check(luma[len(luma) // 2] < 90 and luma[-len(luma) // 50] > 150,
              f"the title's hints {controls}: background {luma[len(luma) // 2]:.0f}, text {luma[-len(luma) // 50]:.0f}")


def check_title(found, check):
    prompt = find(found, "span#menu-entry-prompt")
    controls = find(found, "div#menu-controls")
    if check(prompt is not None and controls is not None, "no entry prompt or hints in the dump"):
        check(abs(prompt[0] + prompt[2] / 2 - WIDTH / 2) <= 2 and prompt[1] > HEIGHT * 0.6 and prompt[3] >= 30,
              f"the entry prompt {prompt} is not a box centred low on the screen")
        check(controls[1] > prompt[1] + prompt[3], f"the hints {controls} are not below the prompt {prompt}")
    check(find(found, "div#project-hud") is None and find(found, "div#menu-shell") is None,
          "the HUD or the menu shows over the title prompt")


def check_settings(found, check):
    rows = 0
    ups = set()
    for name, value, _ in found:
        if not (name.startswith("span#settings-") and name.endswith("-value.value")):
            continue
        key = name[len("span#settings-"):-len("-value.value")]
        down, up = find(found, f"button#settings-{key}-down"), find(found, f"button#settings-{key}-up")
        if down is None or up is None:
            continue
        rows += 1
        ups.add(up[0])
        middle = (down[0] + down[2] + up[0]) / 2
        check(abs(value[0] + value[2] / 2 - middle) <= 1 and abs(value[1] + value[3] / 2 - down[1] - down[3] / 2)
              <= 1, f"{key}: value {value} is not centred between {down} and {up}")
    check(rows >= 5 and len(ups) == 1, f"{rows} stepped rows, their right arrows at {sorted(ups)}")


def check_subtitle(found, check):
    text = find(found, "span#cinematic-subtitle-text")
    if check(text is not None, "no subtitle in the dump"):
        check(abs(text[0] + text[2] / 2 - WIDTH / 2) <= 2 and text[1] > HEIGHT * 0.7,
              f"the subtitle {text} is not centred near the bottom")


def check_hud(found, check):
    objective = find(found, "span#hud-objective")
    if check(objective is not None, "no HUD objective once the game plays"):
        check(objective[0] + objective[2] > WIDTH * 0.9 and objective[1] < HEIGHT * 0.12 and objective[3] >= 24,
              f"the objective {objective} is not a box at the top right")
        check(text_of(found, "span#hud-objective") == "Take the key from the cellar (0/1)",
              f"the objective reads {text_of(found, 'span#hud-objective')!r}")
    check(find(found, "div#cinematic-fade") is None, "the new game is still behind its black fade")


CHECKS = {"save_station": check_save_station, "chess": check_chess, "title": check_title,
          "settings": check_settings, "subtitle": check_subtitle, "hud": check_hud, "keypad": check_keypad,
          "piano": check_piano, "pause_confirm": check_pause_confirm}
# The checks that read the picture as well.
PICTURE_CHECKS = {"quick_use": check_quick_use, "title": check_title_hints}


def main():
    demo, sample, golden_folder, output_folder = sys.argv[1:5]
    failures = democheck.Failures()
    check = failures.check
    with tempfile.TemporaryDirectory() as scratch:
        project = os.path.join(scratch, "Sample")
        shutil.copytree(sample, project)

        def play(run):
            """The play's screens as (name, picture, dump text), the last first, and its result."""
            name, scene, frames, extra, env, earlier = run
            data = os.path.join(scratch, name)
            full = dict(os.environ, XDG_DATA_HOME=data, SOLVARIN_SAVE_DIRECTORY=os.path.join(data, "saves"), **env)
            out = os.path.join(scratch, name + ".png")
            shots = [(shot, at, os.path.join(scratch, shot + ".png")) for shot, at in earlier]
            r = democheck.run([demo, "play", project, scene, str(frames), *extra, "--ui-dump", "--size",
                               f"{WIDTH}x{HEIGHT}", "--out", out,
                               *(f for _, at, path in shots for f in ("--shot", f"{at}:{path}"))],
                              env=full, timeout=900)
            rest, dumps = democheck.split_shots(r.stdout)
            return [(name, out, rest)] + [(shot, path, dumps.get(at, "")) for shot, at, path in shots], r

        pictures, dumps = {}, {}
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            for screens, r in pool.map(play, PLAYS):
                for name, out, stdout in screens:
                    if not check(r.returncode == 0 and os.path.exists(out),
                                 f"{name}: exit {r.returncode}, {r.stderr[-400:]!r}"):
                        continue
                    pictures[name] = out
                    found = dumps[name] = boxes(stdout)
                    if name in CHECKS:
                        CHECKS[name](found, lambda ok, message, n=name: check(ok, f"{n}: {message}"))
                    # The first slot's date is the clock's.
                    meta = find(found, "span.radio-save-slot-meta") if name == "save_station" else None
                    compare_golden("screen_" + name, out, golden_folder, output_folder, check,
                                   [meta] if meta else ())
        if "chess" in pictures:
            check_board_pieces(dumps["chess"], pictures["chess"], check)
        for name, picture_check in PICTURE_CHECKS.items():
            if name in pictures:
                picture_check(dumps[name], read_png_rgba(pictures[name])[2],
                              lambda ok, message, n=name: check(ok, f"{n}: {message}"))
        if "hero_walk" in pictures:
            _, _, rows = read_png_rgba(pictures["hero_walk"])
            skin = sum(1 for row in rows[::2] for x in range(0, WIDTH * 4, 8) if lit_skin(row[x:x + 3]))
            check(skin > 400, f"the walking hero shows {skin} sampled pixels of lit skin")
            # Both thighs swinging apart with the back knee bent; one thigh alone reaches about 0.4.
            apart = stride(rows)
            check(apart > 0.55, f"the walking hero's feet are {apart:.2f} of its height apart")
        if "new_game_fade" in pictures and "hud" in pictures:
            fading, lit = mean_luma(pictures["new_game_fade"]), mean_luma(pictures["hud"])
            check(0.2 * lit < fading < 0.9 * lit,
                  f"25 frames into the new game the picture is {fading:.1f} bright, lit {lit:.1f}")
    return democheck.report(failures)


if __name__ == "__main__":
    sys.exit(main())
