#!/usr/bin/python3
"""The program as a screen reader and a window manager see it, through a real
AT-SPI client and the windows' X properties.

Starts, and ends again, its own X server (Xvfb), window manager (openbox),
D-Bus session bus and accessibility bus, then the program in a folder of
bitmaps. Checks the names, relations and roles of the controls, the modal
state of the windows, whose window each modal one is transient for, and
computes a spacing in the measurement window through the accessibility
interface alone, and reads the text of the labels whose names are fixed
(the line under a calibration, the results table's problem).

    atspi_test.py PROGRAM PICTURE_FOLDER

Prints a line per check and exits 1 if any failed. Bounded to 120 seconds.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

TIME_LIMIT = 120
started = []  # processes this test started, ended in reverse order
failures = 0


def check(condition, what):
    global failures
    print(("PASS: " if condition else "FAIL: ") + what, flush=True)
    if not condition:
        failures += 1
    return condition


def start(arguments, **options):
    process = subprocess.Popen(arguments, **options)
    started.append(process)
    return process


def end_all():
    for process in reversed(started):
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


def wait_for(test, seconds, step=0.1):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = test()
        if value:
            return value
        time.sleep(step)
    return None


def start_display():
    read_end, write_end = os.pipe()
    start(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
          pass_fds=[write_end], stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        number = pipe.readline().strip()
    os.environ["DISPLAY"] = ":" + number
    if shutil.which("openbox"):
        start(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def start_buses():
    bus = start(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE, text=True)
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
    os.environ.pop("AT_SPI_BUS_ADDRESS", None)
    start(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], stderr=subprocess.DEVNULL)

    def bus_has_owner():
        reply = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                "string:org.a11y.Bus"], capture_output=True, text=True)
        return "boolean true" in reply.stdout
    return wait_for(bus_has_owner, 20)


def descendants(node, depth=0):
    if node is None or depth > 12:
        return
    yield node
    for i in range(node.childCount):
        yield from descendants(node.getChildAtIndex(i), depth + 1)


def find(root, role, name=None):
    for node in descendants(root):
        if node.getRole() == role and (name is None or node.name == name):
            return node
    return None


def relation_targets(node, kind):
    targets = []
    for relation in node.getRelationSet():
        if relation.getRelationType() == kind:
            targets += [relation.getTarget(i) for i in range(relation.getNTargets())]
    return targets


def run(program, pictures):
    start_display()
    if not check(start_buses(), "a private accessibility bus is up"):
        return
    import pyatspi  # connects to the bus named in the environment

    # A calibration in use, which adds a line to the measurement window, and
    # a journal that cannot be read, which the results table reports.
    config = os.path.join(os.environ["XDG_CONFIG_HOME"], "Veltrascope")
    os.makedirs(config)
    with open(os.path.join(config, "calibrations.conf"), "w") as f:
        f.write("chosen = lab 2\n[lab 2]\nwavelength_um = 0.6328\nwavelength_u_um = 0.0001\n"
                "screen_distance_px = 2600\nscreen_distance_u_px = 2\nmade = 2026-01-01\nmethod = entered\n")
    data = os.path.join(os.environ["XDG_DATA_HOME"], "Veltrascope")
    os.makedirs(data)
    with open(os.path.join(data, "results.journal"), "w") as f:
        f.write("not a journal\n")

    environment = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
    start([program], cwd=pictures, env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    desktop = pyatspi.Registry.getDesktop(0)

    def application():
        for app in desktop:
            if app is not None and app.name.lower() == "veltrascope":
                return app
        return None
    app = wait_for(application, 20, 0.2)
    if not check(app is not None, "the program is on the accessibility bus"):
        return

    main = wait_for(lambda: find(app, pyatspi.ROLE_FRAME, "Veltrascope"), 10)
    check(main is not None, "the main window is a frame named Veltrascope")
    if main is None:
        return
    files = find(main, pyatspi.ROLE_LIST, "請輸入所欲分析之圖檔")
    check(files is not None, "the file list is named by the prompt")
    check(find(main, pyatspi.ROLE_LIST, "資料夾") is not None, "the folder list has a name")
    drives = find(main, pyatspi.ROLE_COMBO_BOX, "磁碟機")
    check(drives is not None, "the drive box is named, not just its value")
    if drives is not None:
        listed = drives.getChildAtIndex(0) if drives.childCount > 0 else None
        names = [listed.getChildAtIndex(i).name for i in range(listed.childCount)] if listed is not None else []
        check("/" in names, "the drive box's file systems are its entries: %s" % names)
    kinds = find(main, pyatspi.ROLE_COMBO_BOX, "Picture types")
    check(kinds is not None, "the picture-type selector is named: %s"
          % [(n.name, n.getRoleName()) for n in descendants(main) if n.getRole() == pyatspi.ROLE_COMBO_BOX])
    if kinds is not None:
        listed = kinds.getChildAtIndex(0) if kinds.childCount > 0 else None
        names = [listed.getChildAtIndex(i).name for i in range(listed.childCount)] if listed is not None else []
        check(names == ["Bitmaps (*.bmp)", "All pictures (*.bmp *.png *.jpg *.jpeg *.tif *.tiff *.stk *.pgm *.ppm *.pnm *.fits *.fit *.fts, camera raw)"],
              "the picture-type selector's entries are the two choices: %s" % names)
    prompt = find(main, pyatspi.ROLE_LABEL, "請輸入所欲分析之圖檔")
    if prompt is not None and files is not None:
        check(files in relation_targets(prompt, pyatspi.RELATION_LABEL_FOR), "the prompt is the file list's label")
        check(prompt in relation_targets(files, pyatspi.RELATION_LABELLED_BY), "the file list is labelled by the prompt")
    check(not main.getState().contains(pyatspi.STATE_MODAL), "the main window is not modal")

    # The file list's entries, and the first opened by its "press" action;
    # then two presses on the picture.
    entries = [files.getChildAtIndex(i) for i in range(files.childCount)] if files is not None else []
    names = [entry.name for entry in entries]
    check(names == sorted(n for n in os.listdir(pictures) if n.lower().endswith(".bmp")),
          "the file list's entries are the pictures: %s" % names)
    if not check(bool(entries) and entries[0].getRole() == pyatspi.ROLE_LIST_ITEM, "the entries are list items"):
        return
    press = entries[0].queryAction()
    check(press.nActions >= 1 and press.getName(0) == "Press", "an entry can be pressed")
    press.doAction(0)
    picture = wait_for(lambda: next((w for w in app if w.getRole() == pyatspi.ROLE_DIALOG and w.name.endswith(".bmp")), None), 10)
    if not check(picture is not None, "the picture window is a dialog named after the file"):
        return
    check(picture.getState().contains(pyatspi.STATE_MODAL), "the picture window is modal")
    window = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^" + picture.name + "$"],
                            capture_output=True, text=True, timeout=10).stdout.split()
    for x in ("40", "140"):
        subprocess.run(["xdotool", "mousemove", "--window", window[0], x, "60", "click", "1"], timeout=10)
        time.sleep(0.3)
    measurement = wait_for(lambda: next((w for w in app if w.name == "Form3" and w.getState().contains(pyatspi.STATE_SHOWING)), None), 10)
    if not check(measurement is not None, "the measurement window opened"):
        return
    check(measurement.getRole() == pyatspi.ROLE_DIALOG, "the measurement window is a dialog")
    # The window manager is told whose each modal window is.
    ids = {name: subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % name], capture_output=True,
                                text=True, timeout=10).stdout.split()
           for name in ("Veltrascope", picture.name, "Form3")}
    if shutil.which("xprop") and all(ids.values()):
        def transient_for(window):
            reply = subprocess.run(["xprop", "-id", window, "WM_TRANSIENT_FOR"], capture_output=True, text=True, timeout=10)
            return int(reply.stdout.split("#")[-1], 16) if "#" in reply.stdout else None
        check(transient_for(ids["Form3"][0]) == int(ids[picture.name][0]), "the measurement window is transient for the picture window")
        check(transient_for(ids[picture.name][0]) == int(ids["Veltrascope"][0]), "the picture window is transient for the chooser")
    check(measurement.getState().contains(pyatspi.STATE_MODAL), "the measurement window is modal")

    # The measurement window through the accessibility interface alone.
    fields = {}
    for name in ("第一點  x", "第二點   x", "第一點  y", "第二點   y", "間距", "間距 小數"):
        fields[name] = find(measurement, pyatspi.ROLE_TEXT, name)
        check(fields[name] is not None, "a text field named " + name)
    if None in fields.values():
        return
    for name, value in (("第一點  x", "100"), ("第二點   x", "384"), ("第一點  y", "50"), ("第二點   y", "50")):
        fields[name].queryEditableText().setTextContents(value)
    button = find(measurement, pyatspi.ROLE_PUSH_BUTTON, "開始計算")
    if check(button is not None, "the compute button is named by its text"):
        action = button.queryAction()
        check(any(action.getName(i) == "Press" for i in range(action.nActions)), "the button can be pressed")
        action.doAction(0)
    text = lambda node: node.queryText().getText(0, -1)
    check(wait_for(lambda: text(fields["間距"]) == "5", 5), "the integer part reads 5")
    check(text(fields["間距 小數"]) == "75273", "the fraction reads 75273")
    for name in ("間距", "間距 小數"):
        check(fields[name].description == "micrometer", "the unit is the description of " + name)
    calibrated = find(measurement, pyatspi.ROLE_LABEL, "Spacing under the calibration in use")
    if check(calibrated is not None, "the line under the calibration is a label named for it"):
        check(wait_for(lambda: "micrometer (lab 2; small-angle" in calibrated.description, 5),
              "the line under the calibration reads its text: %r" % calibrated.description)

    # The results table, opened by Ctrl+T over the measurement window: the
    # row just computed, the summary and the buttons, named.
    subprocess.run(["xdotool", "key", "ctrl+t"], timeout=10)
    results = wait_for(lambda: next((w for w in app if w.name == "Results" and w.getState().contains(pyatspi.STATE_SHOWING)), None), 10)
    if not check(results is not None, "Ctrl+T opens the results table"):
        return
    check(results.getState().contains(pyatspi.STATE_MODAL), "the results table is modal")
    ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Results$"], capture_output=True, text=True,
                         timeout=10).stdout.split()
    if shutil.which("xprop") and ids:
        reply = subprocess.run(["xprop", "-id", ids[0], "WM_TRANSIENT_FOR"], capture_output=True, text=True, timeout=10)
        form3 = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Form3$"], capture_output=True,
                               text=True, timeout=10).stdout.split()
        if form3 and "#" in reply.stdout:
            check(int(reply.stdout.split("#")[-1], 16) == int(form3[0]), "the results table is transient for the measurement window")
    table = find(results, pyatspi.ROLE_TABLE, "Measurements")
    if check(table is not None, "the results are a table named Measurements"):
        check(table.queryTable().nRows == 1, "the table holds the row just computed")
    summary = find(results, pyatspi.ROLE_TEXT, "Summary")
    if check(summary is not None, "the summary is a text named Summary"):
        text = summary.queryText().getText(0, -1)
        check("Two points on " in text and ", 1 row: spacing 5.7527" in text, "the summary gives the spacing")
    problem = find(results, pyatspi.ROLE_LABEL, "Problem with the kept results")
    if check(problem is not None, "the results' problem is a label named for it"):
        check("of the results journal" in problem.description and "could not be read" in problem.description,
              "the results' problem reads its text: %r" % problem.description)
    for name in ("Copy", "Export CSV…", "Delete", "Undo deletion", "Clear…", "Close"):
        check(find(results, pyatspi.ROLE_PUSH_BUTTON, name) is not None, "a button named " + name)
    subprocess.run(["xdotool", "key", "Escape"], timeout=10)
    check(wait_for(lambda: not results.getState().contains(pyatspi.STATE_SHOWING), 5), "Esc closes the results table")


def main():
    program, pictures = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    for tool in ("Xvfb", "xdotool", "dbus-daemon", "dbus-send"):
        if shutil.which(tool) is None:
            print("SKIP: %s is not installed; the accessibility test was not run" % tool)
            return 0
    signal.signal(signal.SIGALRM, lambda *_: (_ for _ in ()).throw(TimeoutError("over %d s" % TIME_LIMIT)))
    signal.alarm(TIME_LIMIT)
    home = tempfile.mkdtemp()
    os.environ["HOME"] = home
    os.environ["XDG_RUNTIME_DIR"] = home
    os.environ["XDG_CONFIG_HOME"] = os.path.join(home, "config")
    os.environ["XDG_DATA_HOME"] = os.path.join(home, "data")
    try:
        run(program, pictures)
    except Exception as error:  # a hang or a broken client is a failure, not a crash
        check(False, "the test ran to its end (%s)" % error)
    finally:
        signal.alarm(0)
        end_all()
        shutil.rmtree(home, ignore_errors=True)
    print("accessibility: %d failed" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
