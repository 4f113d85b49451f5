// The test stand-in for the person at a GTK dialog of our own process: WebDriver reaches only the
// web view, so keys go to the dialog window (found by its title) through the X test extension.
import { execFile, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const KEYS_SOURCE = String.raw`
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static Window find(Display* d, Window w, const char* title) {
  char* name = NULL;
  XWindowAttributes a;
  if (XFetchName(d, w, &name) && name) {
    int same = strcmp(name, title) == 0;
    XFree(name);
    if (same && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) return w;
  }
  Window root, parent, *kids = NULL;
  unsigned int n = 0;
  if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < n && !found; i++) found = find(d, kids[i], title);
  if (kids) XFree(kids);
  return found;
}

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  Display* d = XOpenDisplay(NULL);
  if (!d) return 3;
  Window w = 0;
  /* Up to a minute: a dialog can be slow to come up on a loaded machine. */
  for (int i = 0; i < 600 && !w; i++) {
    w = find(d, DefaultRootWindow(d), argv[1]);
    if (!w) usleep(100000);
  }
  if (!w) return 4;
  usleep(500000);
  XRaiseWindow(d, w);
  XSetInputFocus(d, w, RevertToParent, CurrentTime);
  XSync(d, False);
  usleep(300000);
  KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
  for (int i = 2; i < argc; i++) {
    /* "S:" before a key name holds Shift for it. */
    int shifted = strncmp(argv[i], "S:", 2) == 0;
    KeyCode code = XKeysymToKeycode(d, XStringToKeysym(argv[i] + (shifted ? 2 : 0)));
    if (!code) return 5;
    if (shifted) XTestFakeKeyEvent(d, shift, True, CurrentTime);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    if (shifted) XTestFakeKeyEvent(d, shift, False, CurrentTime);
    XSync(d, False);
    usleep(shifted || argc > 12 ? 40000 : 100000);
  }
  XCloseDisplay(d);
  return 0;
}
`;

const NAMED: Record<string, string> = {
  '/': 'slash',
  '.': 'period',
  '-': 'minus',
  ' ': 'space',
  '(': 'S:parenleft',
  ')': 'S:parenright',
  _: 'S:underscore',
};

/** The key names that type a text of letters, digits and a few path characters. */
export function keysFor(text: string): string[] {
  return [...text].map((c) => {
    if (NAMED[c]) return NAMED[c]!;
    if (/[a-z0-9]/.test(c)) return c;
    if (/[A-Z]/.test(c)) return `S:${c.toLowerCase()}`;
    throw new Error(`No key for ${JSON.stringify(c)}`);
  });
}

export interface DialogKeys {
  /** Presses the keys (X key names) in the dialog titled `title`, waiting for it to appear. */
  press(title: string, ...keys: string[]): void;
  /** The same, without waiting: for a dialog that may come up while the caller is itself waiting. */
  pressSoon(title: string, ...keys: string[]): Promise<void>;
  dispose(): void;
}

export function buildDialogKeys(): DialogKeys {
  const dir = mkdtempSync(join(tmpdir(), 'pelmar-e2e-keys-'));
  writeFileSync(join(dir, 'keys.c'), KEYS_SOURCE);
  const tool = join(dir, 'keys');
  execFileSync('c++', ['-x', 'c', '-O1', '-o', tool, join(dir, 'keys.c'), '-x', 'none', '-lX11', '-lXtst']);
  return {
    press: (title, ...keys) => {
      execFileSync(tool, [title, ...keys], { timeout: 90000 });
    },
    pressSoon: (title, ...keys) =>
      new Promise((done, fail) => {
        execFile(tool, [title, ...keys], { timeout: 90000 }, (error) => (error ? fail(error) : done()));
      }),
    dispose: () => rmSync(dir, { recursive: true, force: true }),
  };
}
