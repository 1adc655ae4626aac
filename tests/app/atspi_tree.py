#!/usr/bin/python3
# Walks the accessibility tree of one program over the AT-SPI bus, as a screen reader sees it,
# and prints one JSON line: how many nodes, how many are interactive, and the interactive ones
# without a role or a name on each page a user reaches (Ctrl+Page Down through the pages, then
# the settings page). It waits until the tree holds table cells (a keyboard is shown).
# Usage: atspi_tree.py PROGRAM-NAME [SECONDS-TO-WAIT [SETTINGS-BUTTON-NAME]]
import json
import re
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

# What a user can act on. A focusable node of any other role is interactive too.
INTERACTIVE = {
    Atspi.Role.PUSH_BUTTON, Atspi.Role.TOGGLE_BUTTON, Atspi.Role.CHECK_BOX, Atspi.Role.RADIO_BUTTON,
    Atspi.Role.COMBO_BOX, Atspi.Role.SLIDER, Atspi.Role.SPIN_BUTTON, Atspi.Role.LIST,
    Atspi.Role.LIST_ITEM, Atspi.Role.PAGE_TAB_LIST, Atspi.Role.PAGE_TAB, Atspi.Role.TABLE,
    Atspi.Role.TABLE_CELL, Atspi.Role.TEXT, Atspi.Role.ENTRY, Atspi.Role.PASSWORD_TEXT,
    Atspi.Role.MENU_ITEM,
}
# Roles that say nothing about what a node is.
NO_ROLE = {Atspi.Role.INVALID, Atspi.Role.UNKNOWN, Atspi.Role.FILLER, Atspi.Role.PANEL,
           Atspi.Role.REDUNDANT_OBJECT}


# A name made from a picture file ("img_key_bkg.png", "icon\\usb.png", "img_btn_close")
# tells a listener nothing: it counts as no name.
FILE_LIKE = re.compile(r"\w\.(png|jpe?g|gif|bmp|svg|ico|webp)$|^(img|btn|icon|main)_\w+$", re.IGNORECASE)


def unnamed(name):
    return not name.strip() or FILE_LIKE.search(name.strip()) is not None


def where(node):
    """The node's place in its window, to find it by."""
    try:
        box = node.get_extents(Atspi.CoordType.WINDOW)
        return f"{box.x},{box.y} {box.width}x{box.height}"
    except Exception:  # noqa: BLE001 - a node without a place
        return "?"


def find_app(name, seconds):
    end = time.time() + seconds
    while time.time() < end:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_name() == name and app.get_child_count() > 0:
                return app
        time.sleep(0.2)
    return None


def walk(app, showing_only):
    """Counts the tree under `app`; with `showing_only`, checks only what is on screen."""
    summary = {"nodes": 0, "anonymous": 0, "interactive": 0, "cells": 0, "unnamed": []}
    stack = [(app, "")]
    while stack:
        node, path = stack.pop()
        summary["nodes"] += 1
        role = node.get_role()
        name = node.get_name() or ""
        states = node.get_state_set()
        if not name:
            summary["anonymous"] += 1
        interactive = role in INTERACTIVE or states.contains(Atspi.StateType.FOCUSABLE)
        if showing_only and not states.contains(Atspi.StateType.SHOWING):
            interactive = False
        if interactive:
            summary["interactive"] += 1
            if role == Atspi.Role.TABLE_CELL:
                summary["cells"] += 1
            if role in NO_ROLE or unnamed(name):
                summary["unnamed"].append(f"{path}/{node.get_role_name()} '{name}' at {where(node)}")
        here = f"{path}/{node.get_role_name()}"
        for i in range(node.get_child_count()):
            child = node.get_child_at_index(i)
            if child is not None:
                stack.append((child, here))
    return summary


def find(app, role, name=None):
    """The first node of `role` (and `name`) under `app`, or None."""
    stack = [app]
    while stack:
        node = stack.pop()
        if node.get_role() == role and (name is None or node.get_name() == name):
            return node
        stack.extend(c for c in (node.get_child_at_index(i) for i in range(node.get_child_count())) if c)
    return None


def showing_names(app):
    """What is on screen: the names of the showing interactive nodes, as a page's signature."""
    names = []
    stack = [app]
    while stack:
        node = stack.pop()
        states = node.get_state_set()
        if states.contains(Atspi.StateType.SHOWING) and node.get_role() in INTERACTIVE:
            names.append(node.get_name() or "")
        stack.extend(c for c in (node.get_child_at_index(i) for i in range(node.get_child_count())) if c)
    return tuple(sorted(names))


def press(keys):
    """Types `keys` into the program's window as the keyboard would (xdotool)."""
    ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^KIVO HUB( - .*)?$"],
                         capture_output=True, text=True).stdout.split()
    if ids:
        subprocess.run(["xdotool", "windowfocus", ids[0]], check=False)
        subprocess.run(["xdotool", "key", "--delay", "50", keys], check=False)


def settle(app, before, seconds=5):
    """Waits until what is on screen differs from `before`; returns it."""
    end = time.time() + seconds
    now = showing_names(app)
    while now == before and time.time() < end:
        time.sleep(0.1)
        now = showing_names(app)
    return now


def main():
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 30
    end = time.time() + seconds
    app = find_app(sys.argv[1], seconds)
    if app is None:
        print(json.dumps({"error": "program not on the accessibility bus"}))
        return 1
    whole = walk(app, False)
    while whole["cells"] == 0 and time.time() < end:
        time.sleep(0.5)
        whole = walk(app, False)

    # Page by page as a user goes through them: Ctrl+Page Down until a page comes back,
    # then the settings page through its header button's action, as a screen reader presses it.
    unnamed = set()
    pages = []
    shown = showing_names(app)
    seen = set()
    for _ in range(16):
        seen.add(shown)
        page = walk(app, True)
        pages.append({"interactive": page["interactive"], "unnamed": len(page["unnamed"])})
        unnamed.update(page["unnamed"])
        press("ctrl+Next")
        shown = settle(app, shown)
        if shown in seen:
            break
    settings = find(app, Atspi.Role.PUSH_BUTTON, sys.argv[3] if len(sys.argv) > 3 else "Settings")
    whole["settings_reached"] = False
    if settings is not None:
        Atspi.Action.do_action(settings, 0)
        whole["settings_reached"] = settle(app, shown) != shown
        page = walk(app, True)
        pages.append({"interactive": page["interactive"], "unnamed": len(page["unnamed"])})
        unnamed.update(page["unnamed"])
    whole["pages"] = pages
    whole["unnamed"] = sorted(unnamed)
    whole["unnamed_anywhere"] = sorted(walk(app, False)["unnamed"])
    print(json.dumps(whole))
    return 0


if __name__ == "__main__":
    sys.exit(main())
