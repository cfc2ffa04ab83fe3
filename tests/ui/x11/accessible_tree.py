"""The program's windows read and driven through AT-SPI, as a screen reader does.

Every focusable control must have a name and every tip must be its control's description. The
names must also be the right ones: the texts are typed into the objects named "Искать:" and
"Заменить на:", the run is started through the start button's action, the match choices are
turned on and off through their check boxes' actions, and the pages on disk show which text was
found, how, and which was put in its place.

Usage: accessible_tree.py PROGRAM SITE_FOLDER (inside a D-Bus session, with DISPLAY set)
"""

import os
import subprocess
import sys
import time

import pyatspi

MAIN_CAPTION = "Vantrel v1.0"
FIND, REPLACE, LOG, PROGRESS = "Искать:", "Заменить на:", "Ошибки и состояние программы:", "Выполнено:"
START, FIRST, ALL = "Начать замену", "Заменять первое найденное", "Заменять всё найденное"
PATTERN, CASE, WORD, BREAKS = ("Регулярное выражение", "Без учёта регистра", "Слово целиком",
                               "Переводы строк любого вида")
MODE_FIRST = "Текущий тип замены: первое найденное"
MODE_ALL = "Текущий тип замены: всё найденное"
END_OF_RUN = "Конец работы программы."

# Each control of the main window with a tip: its role, its name, and the tip.
MAIN_TIPS = [
    ("text", LOG, "Здесь отображается состояние и ошибки программы, во время поиска."),
    ("text", FIND, "Здесь Вы должны написать (вставить) текст, который планируется найти в "
     "файле, для последующей замены."),
    ("text", REPLACE, "Здесь Вы должны написать (вставить) текст, на который будет заменён "
     "найденный текст, определённый в окне выше."),
    ("progress bar", PROGRESS, "Этот элемент окна визуально показывает Вам количество "
     "выполненного задания и количество оставшегося."),
    ("push button", START, "После того, как Вы ввели текст поиска и текст замены, можете нажать "
     "эту кнопку."),
    ("push button", FIRST, "Нажмите эту кнопку, если хотите что бы только первый найденный "
     "текст был заменён."),
    ("push button", ALL, "Нажмите эту кнопку, если хотите что бы все найденные тексты были "
     "замены."),
    ("check box", PATTERN, "Отметьте, если текст поиска — регулярное выражение. В тексте замены "
     "$1 (или \\1) вставляет то, что нашла первая группа в скобках, а $$ — знак доллара."),
    ("check box", CASE, "Отметьте, если заглавные и строчные буквы не различать: «Наша Студия» "
     "найдётся и в «наша студия»."),
    ("check box", WORD, "Отметьте, если найденное не должно начинаться или кончаться посреди "
     "слова: «кот» не найдётся в «который»."),
    ("check box", BREAKS, "Отметьте, если перевод строки в тексте поиска должен находить "
     "перевод строки любого вида (LF, CR LF или CR), как бы он ни был записан в файле. В замене "
     "переводы строк будут такими же, как в найденном тексте."),
]
# The match choices as every start of the window has them: line breaks of any kind the one on.
CHOICES_AT_START = {PATTERN: False, CASE: False, WORD: False, BREAKS: True}
ABOUT_TIPS = {"Отправиться на страницу программы.", "Написать письмо автору."}

# Three pages, each with the text to find twice, and a listed page that is not there: the bar
# counts the pages opened, so that a run ends with it at three quarters.
PAGES = ["page%d.html" % n for n in range(1, 4)]
LISTED = PAGES + ["missing.html"]
PAGE_TEXT = "<p>alpha</p><p>alpha</p>"
PROGRESS_AT_END = 75


def fail(message):
    raise SystemExit("FAILED: " + message)


def wait_for(what, probe, seconds=60):
    """Returns the first truthy answer of probe, asked until the time is up."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            answer = probe()
        except Exception:  # an object that went away while it was read: ask again
            answer = None
        if answer:
            return answer
        time.sleep(0.1)
    fail("timed out waiting for " + what)


def descendants(node):
    for child in node:
        if child is not None:
            yield child
            yield from descendants(child)


def fresh(node):
    """The node with nothing of it remembered from earlier questions: names change."""
    node.clearCache()
    return node


def the_application():
    def probe():
        desktop = pyatspi.Registry.getDesktop(0)
        return next((app for app in desktop if app is not None and app.name == "Vantrel"), None)

    return wait_for("the program on the accessibility bus", probe)


def window_named(app, caption):
    return wait_for(
        "a window named " + caption,
        lambda: next((w for w in fresh(app) if w is not None and w.name == caption), None))


def control(window, role, name):
    found = [node for node in descendants(fresh(window))
             if node.getRoleName() == role and node.name == name]
    if len(found) != 1:
        fail("%d objects of role %s named %r, not one" % (len(found), role, name))
    return found[0]


def check_focusable_controls_are_named(window):
    for node in descendants(fresh(window)):
        if node.getState().contains(pyatspi.STATE_FOCUSABLE) and not node.name.strip():
            fail("a focusable %s in %r has no name" % (node.getRoleName(), window.name))


def labelled_by(node):
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            return [relation.getTarget(i).name for i in range(relation.getNTargets())]
    return []


def act(node, name):
    action = node.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    if name not in names:
        fail("%r offers no %s action, only %s" % (node.name, name, names))
    action.doAction(names.index(name))


def press(node):
    act(node, "Press")


def checked(node):
    return fresh(node).getState().contains(pyatspi.STATE_CHECKED)


def toggle(node):
    """Toggles a check box through its action and waits until its state reads the change."""
    was = checked(node)
    act(node, "Toggle")
    wait_for("%r to read %s" % (node.name, "unchecked" if was else "checked"),
             lambda: checked(node) != was)


def text_of(node):
    return node.queryText().getText(0, -1)


def replace_text(node, text):
    node.queryEditableText().setTextContents(text)
    wait_for("%r to read %r" % (node.name, text), lambda: text_of(fresh(node)) == text)


def type_into(node, text):
    node.queryEditableText().insertText(0, text, len(text))
    wait_for("%r to read %r" % (node.name, text), lambda: text_of(fresh(node)) == text)


def read(path):
    with open(path, encoding="utf-8") as page:
        return page.read()


def wait_for_pages(site, expected, log):
    for page in PAGES:
        wait_for("%s to read %r" % (page, expected),
                 lambda page=page: read(os.path.join(site, page)) == expected)
    wait_for("the end of the run in the log", lambda: text_of(fresh(log)).endswith(END_OF_RUN))


def check_main_window(app, site):
    window = window_named(app, MAIN_CAPTION)
    check_focusable_controls_are_named(window)
    for role, name, tip in MAIN_TIPS:
        node = control(window, role, name)
        if node.description != tip:
            fail("%r reads the description %r, not its tip" % (name, node.description))
        if role not in ("push button", "check box") and labelled_by(node) != [name]:
            fail("%r is labelled by %s, not by its caption" % (name, labelled_by(node)))
    mode = control(window, "label", MODE_FIRST)
    # Each choice reads its state at start and turns off and on again through its action.
    for name, on in CHOICES_AT_START.items():
        box = control(window, "check box", name)
        if checked(box) != on:
            fail("%r starts %s" % (name, "unchecked" if on else "checked"))
        toggle(box)
        toggle(box)

    find, replace = control(window, "text", FIND), control(window, "text", REPLACE)
    log, bar = control(window, "text", LOG), control(window, "progress bar", PROGRESS)
    before = bar.queryValue().currentValue
    if before == PROGRESS_AT_END:
        fail("the bar reads %s before any run" % before)

    type_into(find, "alpha")
    type_into(replace, "gamma")
    press(control(window, "push button", START))
    wait_for_pages(site, "<p>gamma</p><p>alpha</p>", log)
    value = fresh(bar).queryValue()
    if (value.minimumValue, value.currentValue, value.maximumValue) != (0, PROGRESS_AT_END, 100):
        fail("after the run the bar reads %s of %s..%s, not %s" % (
            value.currentValue, value.minimumValue, value.maximumValue, PROGRESS_AT_END))

    # The mode label reads the mode the button chose, and the next run replaces all.
    press(control(window, "push button", ALL))
    wait_for("the mode label to read " + MODE_ALL, lambda: fresh(mode).name == MODE_ALL)
    press(control(window, "push button", START))
    wait_for_pages(site, "<p>gamma</p><p>gamma</p>", log)

    # With the case box on, a text typed in capitals finds the pages' small letters.
    toggle(control(window, "check box", CASE))
    replace_text(find, "GAMMA")
    replace_text(replace, "delta")
    press(control(window, "push button", START))
    wait_for_pages(site, "<p>delta</p><p>delta</p>", log)


def check_help_window(app, keys, caption, names, tips):
    subprocess.run(["xdotool", "key"] + keys, check=True)
    window = window_named(app, caption)
    check_focusable_controls_are_named(window)
    for role, name in names:
        control(window, role, name)
    described = {node.description for node in descendants(window) if node.description}
    if described != tips:
        fail("the descriptions in %r are %s, not its tips %s" % (caption, described, tips))
    subprocess.run(["xdotool", "key", "Escape"], check=True)
    wait_for(caption + " to close",
             lambda: all(w is None or w.name != caption for w in fresh(app)))


def main():
    program, site = sys.argv[1], sys.argv[2]
    os.makedirs(site)
    for page in PAGES:
        with open(os.path.join(site, page), "w", encoding="utf-8") as out:
            out.write(PAGE_TEXT)
    with open(os.path.join(site, "List.txt"), "w", encoding="utf-8", newline="") as out:
        out.write("".join(">%s\r\n" % page for page in LISTED) + ">\r\n")

    environment = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    with open(os.path.join(site, "..", "program.log"), "w") as log:
        app_process = subprocess.Popen([program], cwd=site, env=environment, stdout=log,
                                       stderr=subprocess.STDOUT)
    try:
        app = the_application()
        check_main_window(app, site)
        # The menu is opened from the keyboard: a menu item's action would open the modal
        # window inside the call that asks for it, which then would not return.
        check_help_window(app, ["F10", "Down", "Down", "Return"], "О программе...",
                          [("text", "Описание программы")], ABOUT_TIPS)
        check_help_window(app, ["F10", "Down", "Return"], "Вопросы и ответы",
                          [("text", "Ответ")], set())
        subprocess.run(["xdotool", "key", "Escape"], check=True)
        status = app_process.wait(timeout=10)
        if status != 0:
            fail("the program ended with status %d" % status)
    finally:
        if app_process.poll() is None:
            app_process.kill()
            app_process.wait()
    print("passed")


if __name__ == "__main__":
    main()
